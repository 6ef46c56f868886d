/*
 * Drives the maze's screens through canvas flags, the time scale and the game state in the shared
 * record. The frame step turns the back and pause controls, and a loss of focus, into one
 * transition chosen by that state and the two flags. The quit question only swaps places with the
 * pause canvas; it leaves the time scale and `_paused` alone. The ways out of the level each end
 * in a scene load.
 */
#include "screens/panels/GameGUINavigation.h"

#include <fmt/format.h>

#include "platform/digest.h"
#include "platform/log.h"
#include "platform/ui.h"
#include "rules/state/Controls.h"
#include "rules/state/Game.h"
#include "rules/state/GameManager.h"
#include "rules/state/Names.h"
#include "rules/tuning/Tuning.h"
#include "screens/panels/SettingsScreen.h"
#include "screens/scores/ScoreEntry.h"
#include "screens/scores/ScoreManager.h"

namespace nibbo {

void GameGUINavigation::OnStart() {
  StartSequence(ShowReadyScreen(initialDelay));
}

void GameGUINavigation::OnFrame() {
  const engine::Input& in = engine().input();
  // Play stops when the player looks away; it waits on the pause screen for
  // them to come back and resume.
  if (in.FocusLost() && !_paused && !quit && Record(engine()).gameState != GameState::Scores) {
    TogglePause();
    return;
  }
  // The press that closed the settings still reads as down in this frame, so without the second
  // test it would also end the pause.
  if (Settings != nullptr && (Settings->IsOpen() || Settings->ConsumedThisFrame())) return;
  // The back control works in every state; the pause control counts only outside the quit question
  // and the score screen.
  if (!in.BackDown() &&
      !(PauseDown(in) && !quit && Record(engine()).gameState != GameState::Scores))
    return;
  if (Record(engine()).gameState == GameState::Scores) {
    Menu();
  } else if (quit) {
    // Back answers the quit question with no and returns to the pause canvas.
    ToggleQuit();
  } else {
    TogglePause();
  }
}

void GameGUINavigation::H_ShowReadyScreen() {
  StartSequence(ShowReadyScreen(initialDelay));
}

engine::Seq GameGUINavigation::ShowReadyScreen(float seconds) {
  Record(engine()).gameState = GameState::Init;
  ReadyCanvas->enabled = true;
  co_await engine::Seconds{seconds};
  ReadyCanvas->enabled = false;
  Record(engine()).gameState = GameState::Game;
}

void GameGUINavigation::OnGameOver() {
  if (auto* sm = engine().FindComponent<ScoreManager>(names::kGameManager))
    engine::Log(fmt::format("Treshold for High Score: {}", sm->LowestHigh()));
  H_ShowGameOverScreen();
}

void GameGUINavigation::H_ShowGameOverScreen() {
  StartSequence(ShowGameOverScreen());
}

engine::Seq GameGUINavigation::ShowGameOverScreen() {
  engine::Log("Showing GAME OVER Screen");
  engine().LoadScene(names::kContinueScene);
  co_return;
}

// Callers that mean to pause must check `_paused` first, as the focus test does: a second call
// resumes play.
void GameGUINavigation::TogglePause() {
  if (_paused) {
    engine().SetTimeScale(1.0f);
    PauseCanvas->enabled = false;
    _paused = false;
    MenuButton->interactable = true;
  } else {
    PauseCanvas->enabled = true;
    engine().SetTimeScale(0.0f);
    _paused = true;
    MenuButton->interactable = false;
  }
  engine::Log(fmt::format("PauseCanvas enabled: {}", PauseCanvas->enabled ? "True" : "False"));
}

void GameGUINavigation::ToggleQuit() {
  if (quit) {
    PauseCanvas->enabled = true;
    QuitCanvas->enabled = false;
    quit = false;
  } else {
    QuitCanvas->enabled = true;
    PauseCanvas->enabled = false;
    quit = true;
  }
}

void GameGUINavigation::OpenSettings() {
  if (Settings != nullptr) Settings->Open();
}

void GameGUINavigation::Menu() {
  engine().LoadScene(names::kMenuScene);
  // Pause and score entry stop time with a scale of zero, so it goes back to one for the menu.
  engine().SetTimeScale(1.0f);
  GameManager::DestroySelf(engine());
}

void GameGUINavigation::getScoresMenu() {
  engine().SetTimeScale(0.0f);
  // In this state the back control leads to the menu instead of toggling the pause, and a loss of
  // focus is ignored.
  Record(engine()).gameState = GameState::Scores;
  MenuButton->interactable = false;
  ScoreCanvas->enabled = true;
}

void GameGUINavigation::ToggleErrorMsg(const std::string& errorMsg) {
  score_entry::ToggleMessage(*ScoreCanvas, *ErrorCanvas, errorMsg);
}

void GameGUINavigation::LoadLevel() {
  // Raised before Inititem, which tests the new level to decide whether costs still grow.
  Record(engine()).Level += 1;
  Inititem();
  engine().LoadScene(names::kMazeScene);
}

void GameGUINavigation::Inititem() {
  Record(engine()).NibboDotCount = 0;
  Record(engine()).Taskcount = 0;
  // The increase adds up from level to level and stops after the limit. If the limit were 5,
  // reaching level 5 would still add a step and reaching level 6 would not.
  if (Record(engine()).Level > tuning::kLastCostlierLevel) return;
  Record(engine()).AddDots += tuning::kStationCostPerLevelDots;
  engine::Log(fmt::format("Level {} ADDTask10", Record(engine()).Level));
}

void GameGUINavigation::SubmitScores() {
  const int score = Record(engine()).score;
  const std::string name = score_entry::EnteredName(*ScoreCanvas);
  // An empty string means the name is accepted; any other text goes to the message box and nothing
  // is posted.
  if (std::string problem = score_entry::NameProblem(name); !problem.empty()) {
    ToggleErrorMsg(problem);
    return;
  }
  StartSequence(AddScore(name, score));
}

std::string GameGUINavigation::Md5Sum(const std::string& strToEncrypt) {
  return engine::Md5Hex(strToEncrypt);
}

std::string GameGUINavigation::ScoreRequestAddress(const std::string& name, int score) const {
  return score_entry::RequestAddress(Game::Of(engine()).online, name, score);
}

engine::Seq GameGUINavigation::AddScore(std::string name, int score) {
  return score_entry::Post(*this, SubmitButton, std::move(name), score);
}

}  // namespace nibbo
