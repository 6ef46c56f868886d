/*
 * Holds the score settings and the own-tables flag as process-wide state behind plain getters and
 * setters.
 */
#include "scores/OnlineSettings.h"

namespace nibbo {

namespace {
engine::ScoreSettings& Current() {
  // Built on first use; the default addresses hold until SetOnlineSettings replaces the whole set.
  static engine::ScoreSettings settings{engine::kDefaultScoreServer, "",
                                        engine::kDefaultLeaderboard, "", ""};
  return settings;
}
bool g_ownTables = false;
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

}  // namespace nibbo
