/*
 * Shows the stored best score once at start, resets the record's Level to 0, and then follows the
 * last score frame by frame.
 */
#include "screens/scores/Titlemanager.h"

#include <fmt/format.h>

#include "platform/prefs.h"
#include "platform/ui.h"
#include "rules/state/Game.h"
#include "rules/state/GameRecord.h"

namespace nibbo {

void Titlemanager::OnStart() {
  const int32_t best = engine().HasPrefs() ? engine().prefs().GetInt("HighScore", 0) : 0;
  if (BestScore != nullptr) BestScore->text = fmt::format("{}", best);
  Record(engine()).Level = 0;
}

void Titlemanager::OnFrame() {
  // Rewrites the text only on a change; shown_ starts at INT32_MIN, so even a score of 0 is
  // written once.
  if (playerScore == nullptr || shown_ == Record(engine()).lastScore) return;
  shown_ = Record(engine()).lastScore;
  playerScore->text = fmt::format("{}", Record(engine()).lastScore);
}

}  // namespace nibbo
