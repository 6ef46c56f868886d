/*
 * Keeps the run's score settings, the own-tables flag and the replay source as process-wide state
 * behind plain functions.
 */
#include "screens/scores/OnlineSettings.h"

#include <utility>

namespace nibbo {

namespace {
// Built on first call, so it is ready even for a caller that runs during static initialization.
engine::ScoreSettings& Current() {
  static engine::ScoreSettings settings{engine::kDefaultScoreServer, "",
                                        engine::kDefaultLeaderboard, "", ""};
  return settings;
}
bool g_ownTables = false;
ReplaySource& Source() {
  static ReplaySource source;
  return source;
}
}  // namespace

const engine::ScoreSettings& OnlineSettings() {
  return Current();
}
void SetOnlineSettings(engine::ScoreSettings settings) {
  Current() = std::move(settings);
}
bool OwnTables() {
  return g_ownTables;
}
void SetOwnTables(bool own) {
  g_ownTables = own;
}
void SetReplaySource(ReplaySource source) {
  Source() = std::move(source);
}
ReplaySource TakeReplaySource() {
  // Leaves an empty source behind, so CurrentReplay gives "" until another is set.
  return std::exchange(Source(), ReplaySource());
}
std::string CurrentReplay() {
  return Source() ? Source()() : std::string();
}

}  // namespace nibbo
