#pragma once

#include <functional>
#include <string>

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

// What this run did so far, as a replay that ends now; empty when there is
// none to offer (a replay being played, or a play too long to take down).
// The program that runs the game sets it; a score is proven with it.
using ReplaySource = std::function<std::string()>;
void SetReplaySource(ReplaySource source);
ReplaySource TakeReplaySource();
std::string CurrentReplay();

}  // namespace nibbo
