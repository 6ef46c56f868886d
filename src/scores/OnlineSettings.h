#pragma once

#include "platform/config.h"

namespace nibbo {

// The score server and leaderboard settings of this run (addresses, key,
// codes), loaded at start-up. The key and the codes are secrets: never log
// or show them.
const engine::ScoreSettings& OnlineSettings();
void SetOnlineSettings(engine::ScoreSettings settings);

// Whether the tables are this computer's own (the game serves them itself),
// so that the screens can say so.
bool OwnTables();
void SetOwnTables(bool own);

}  // namespace nibbo
