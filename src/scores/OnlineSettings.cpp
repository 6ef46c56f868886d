#include "scores/OnlineSettings.h"

namespace nibbo {

namespace {
engine::ScoreSettings& Current() {
  static engine::ScoreSettings settings{engine::kDefaultScoreServer, "",
                                        engine::kDefaultLeaderboard, "", ""};
  return settings;
}
}  // namespace

const engine::ScoreSettings& OnlineSettings() {
  return Current();
}
void SetOnlineSettings(engine::ScoreSettings settings) {
  Current() = std::move(settings);
}

}  // namespace nibbo
