// Input scripts: any bytes parse or fail with a one-line message.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "app/script.h"
#include "fuzz_check.h"

// Feeds the bytes as text to the script parser and checks whichever outcome it reports: events in
// frame order, or a short error.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  std::vector<nibbo::ScriptEvent> events;
  std::string error;
  if (nibbo::ParseScript(text, events, error)) {
    // Equal frames may follow each other; starting at 1 lets zero or one event pass.
    for (size_t i = 1; i < events.size(); ++i) FUZZ_CHECK(events[i - 1].frame <= events[i].frame);
  } else {
    FUZZ_CHECK(!error.empty());
    FUZZ_CHECK(error.find('\n') == std::string::npos);
    FUZZ_CHECK(error.size() < 400);
  }
  return 0;
}
