/*
 * Offers and handles entry of a finished game's score. The frame step shows or hides the button
 * and handles the back control; opening stops the time scale and closing sets it running again.
 * Submitting checks the name first and posts only when no problem comes back.
 */
#include "screens/panels/GameOverScore.h"

#include "platform/ui.h"
#include "rules/state/Game.h"
#include "rules/state/GameRecord.h"
#include "screens/scores/ScoreEntry.h"

namespace nibbo {

void GameOverScore::OnFrame() {
  // The whole control, frame and label, comes and goes: switching off the
  // button alone would leave its label floating on the screen.
  if (EnterButton != nullptr && shownWith != nullptr) {
    // A final score of zero is not offered for entry.
    const bool offered = shownWith->enabled && Record(engine()).lastScore > 0;
    if (EnterButton->gameObject().activeSelf() != offered)
      EnterButton->gameObject().SetActive(offered);
  }
  if (ScoreCanvas == nullptr || !engine().input().BackDown()) return;
  // Each press of back removes one layer: the message box first, then the entry itself.
  if (ErrorCanvas != nullptr && ErrorCanvas->enabled)
    ToggleErrorMsg("");
  else if (ScoreCanvas->enabled)
    Close();
}

void GameOverScore::Open() {
  if (ScoreCanvas == nullptr) return;
  engine().SetTimeScale(0.0f);
  ScoreCanvas->enabled = true;
}

void GameOverScore::Close() {
  if (ScoreCanvas != nullptr) ScoreCanvas->enabled = false;
  // The message box goes too, so it cannot outlast the entry it belongs to.
  if (ErrorCanvas != nullptr) ErrorCanvas->enabled = false;
  engine().SetTimeScale(1.0f);
}

void GameOverScore::SubmitScores() {
  if (ScoreCanvas == nullptr) return;
  const std::string name = score_entry::EnteredName(*ScoreCanvas);
  if (std::string problem = score_entry::NameProblem(name); !problem.empty()) {
    ToggleErrorMsg(problem);
    return;
  }
  StartSequence(score_entry::Post(*this, SubmitButton, name, Record(engine()).lastScore,
                                  score_entry::Proof::Replay));
}

void GameOverScore::ToggleErrorMsg(const std::string& errorMsg) {
  if (ScoreCanvas != nullptr && ErrorCanvas != nullptr)
    score_entry::ToggleMessage(*ScoreCanvas, *ErrorCanvas, errorMsg);
}

}  // namespace nibbo
