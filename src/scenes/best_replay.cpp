#include "scenes/best_replay.h"

#include "platform/prefs.h"

namespace nibbo::scene {

namespace {
bool g_watchRequested = false;
}  // namespace

std::filesystem::path BestReplayFile(const engine::Prefs& prefs) {
  // A store kept in memory has no folder to keep a replay in.
  if (prefs.File().empty()) return {};
  return prefs.File().parent_path() / "best.replay";
}

void RequestWatchBest() {
  g_watchRequested = true;
}

bool TakeWatchBestRequest() {
  const bool requested = g_watchRequested;
  g_watchRequested = false;
  return requested;
}

}  // namespace nibbo::scene
