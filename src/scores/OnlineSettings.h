#pragma once

#include "platform/config.h"

namespace nibbo {

// The score server and leaderboard settings of this run (addresses, key,
// codes), loaded at start-up. The key and the codes are secrets: never log
// or show them.
const engine::ScoreSettings& OnlineSettings();
void SetOnlineSettings(engine::ScoreSettings settings);

}  // namespace nibbo
