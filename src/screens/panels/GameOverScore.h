#pragma once

#include <string>

#include "platform/engine.h"
#include "screens/scores/ScoreEntry.h"

namespace engine {
class Button;
class Canvas;
class Text;
}  // namespace engine

namespace nibbo {

// Score entry on the game-over screen: a game that ran out of lives can post
// its final score (`lastScore`) the way the pause screen posts a running one.
// The screen's clock stands still while the entry is open, so the way back
// to the menu waits for the player.
class GameOverScore : public engine::Component, public score_entry::Screens {
  NB_COMPONENT(GameOverScore)

 public:
  // Offered once the game is over: shown while `shownWith` is shown.
  engine::Button* EnterButton = nullptr;
  engine::Text* shownWith = nullptr;

  void OnFrame() override;

  void Open();
  void Close();
  void SubmitScores();
  void ToggleErrorMsg(const std::string& errorMsg);
};

}  // namespace nibbo
