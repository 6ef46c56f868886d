#include "app/sandbox.h"

// The browser build's stand-in: a page has neither process limits nor a
// system call filter (see platform/page.h), and checks nobody's replays.

namespace nibbo {

std::string LimitProcess(const RunBounds&) {
  return "process limits (not in a browser)";
}

bool ConfineSyscalls(std::string& why) {
  why = "no system call filter in a browser";
  return false;
}

}  // namespace nibbo
