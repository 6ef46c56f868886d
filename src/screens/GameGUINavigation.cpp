/*
 * Drives the game's ready, pause, quit, game-over and score-entry screens, and the step to the
 * next level. What is open is spread over the record's gameState, the _paused and quit flags, and
 * the engine's time scale, so each method has to change its share of them together. OnFrame reads
 * the state and the quit flag to decide what Back does. SubmitScores checks the name before
 * AddScore posts it and leaves for the scores scene.
 */
#include "screens/GameGUINavigation.h"

#include <fmt/format.h>

#include <vector>

#include "platform/digest.h"
#include "platform/http.h"
#include "platform/log.h"
#include "platform/ui.h"
#include "scores/OnlineSettings.h"
#include "state/GameManager.h"
#include "state/Names.h"

namespace nibbo {

using engine::ScoreSettings;

void GameGUINavigation::OnStart() {
  StartSequence(ShowReadyScreen(initialDelay));
}

void GameGUINavigation::OnFrame() {
  if (!engine().input().BackDown()) return;
  // The order matters: the score form leads to the menu, an open quit prompt goes back to the
  // pause screen, and only otherwise does Back toggle the pause.
  if (Record().gameState == GameState::Scores) {
    Menu();
  } else if (quit) {
    ToggleQuit();
  } else {
    TogglePause();
  }
}

void GameGUINavigation::H_ShowReadyScreen() {
  StartSequence(ShowReadyScreen(initialDelay));
}

// The state is Init while the ready canvas shows and becomes Game when the delay is over.
engine::Seq GameGUINavigation::ShowReadyScreen(float seconds) {
  Record().gameState = GameState::Init;
  ReadyCanvas->enabled = true;
  co_await engine::Seconds{seconds};
  ReadyCanvas->enabled = false;
  Record().gameState = GameState::Game;
}

void GameGUINavigation::H_ShowGameOverScreen() {
  StartSequence(ShowGameOverScreen());
}

engine::Seq GameGUINavigation::ShowGameOverScreen() {
  engine::Log("Showing GAME OVER Screen");
  engine().LoadScene(names::kContinueScene);
  // There is nothing to wait for; co_return is what makes this function a coroutine, as its Seq
  // return type needs.
  co_return;
}

void GameGUINavigation::TogglePause() {
  // The time scale, the canvas, the flag and the menu button change together in both branches. If
  // one were left out, the next toggle would start from a mixed state.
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
  // Only swaps the pause and quit canvases. The time scale and _paused are left alone, so a paused
  // game stays paused behind the prompt.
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

void GameGUINavigation::Menu() {
  engine().LoadScene(names::kMenuScene);
  // Menu can be reached from the score form, where getScoresMenu has stopped time, so the clock
  // must be started again.
  engine().SetTimeScale(1.0f);
  GameManager::DestroySelf();
}

void GameGUINavigation::getScoresMenu() {
  engine().SetTimeScale(0.0f);
  // This state is what makes Back lead to the menu in OnFrame.
  Record().gameState = GameState::Scores;
  MenuButton->interactable = false;
  ScoreCanvas->enabled = true;
}

void GameGUINavigation::ToggleErrorMsg(const std::string& errorMsg) {
  // With the error already open, the call returns to the form and ignores its text.
  if (ErrorCanvas->enabled) {
    ScoreCanvas->enabled = true;
    ErrorCanvas->enabled = false;
    return;
  }
  ScoreCanvas->enabled = false;
  ErrorCanvas->enabled = true;
  std::vector<engine::Text*> texts;
  ErrorCanvas->gameObject().GetComponentsInChildren<engine::Text>(texts);
  if (texts.size() >= 2) texts[1]->text = errorMsg;
}

void GameGUINavigation::LoadLevel() {
  // Raised first, because Inititem decides by the new level.
  Record().Level += 1;
  Inititem();
  engine().LoadScene(names::kMazeScene);
}

void GameGUINavigation::Inititem() {
  Record().NibboDotCount = 0;
  Record().Taskcount = 0;
  // The counters restart on each level, but AddDots grows only up to level 5: going from 4 to 5
  // adds 10, going from 5 to 6 adds nothing.
  if (Record().Level > 5) return;
  Record().AddDots += 10;
  engine::Log(fmt::format("Level {} ADDTask10", Record().Level));
}

void GameGUINavigation::SubmitScores() {
  const int score = Record().score;
  std::string name;
  std::vector<engine::Text*> texts;
  if (engine::InputField* field =
          ScoreCanvas->gameObject().GetComponentInChildren<engine::InputField>(true)) {
    field->gameObject().GetComponentsInChildren<engine::Text>(texts);
    if (texts.size() >= 2) name = texts[1]->text;
  }
  if (name.empty()) {
    ToggleErrorMsg("Username cannot be empty");
    return;
  }
  if (!engine::IsAsciiAlphanumeric(name)) {
    ToggleErrorMsg("Username can only consist alpha-numberic characters");
    return;
  }
  // Only ASCII letters and digits get this far, so the byte count is the character count.
  if (name.size() > 10) {
    ToggleErrorMsg("Username cannot be longer than 10 characters");
    return;
  }
  StartSequence(AddScore(name, score));
}

std::string GameGUINavigation::Md5Sum(const std::string& strToEncrypt) {
  return engine::Md5Hex(strToEncrypt);
}

std::string GameGUINavigation::ScoreRequestAddress(const std::string& name, int score) {
  const ScoreSettings& settings = OnlineSettings();
  // The hash covers the plain name, while the address carries the escaped one.
  const std::string hash = Md5Sum(fmt::format("{}{}{}", name, score, settings.scoreKey));
  return fmt::format("{}addscore.php?name={}&score={}&hash={}", settings.scoreServer,
                     engine::UrlEscape(name), score, hash);
}

// The name is taken by value, since SubmitScores and its local string are gone while the request
// is under way.
engine::Seq GameGUINavigation::AddScore(std::string name, int score) {
  engine::Log(fmt::format("Name: {} Escape: {}", name, engine::UrlEscape(name)));
  // Disabled during the request so that a second press does not start another post.
  if (SubmitButton != nullptr) SubmitButton->interactable = false;
  engine::HttpResult r = co_await engine::Http::Get().Fetch(ScoreRequestAddress(name, score));
  if (SubmitButton != nullptr) SubmitButton->interactable = true;
  if (!r.error.empty()) {
    engine::Log(fmt::format("Error posting results: {}", r.error));
    co_return;
  }
  engine::Log("SCORE POSTED!");
  if (engine::GameObject* gm = engine().Find(names::kGameManager)) engine().Destroy(*gm);
  GameManager::NewGame();
  engine().LoadScene(names::kScoresScene);
  engine().SetTimeScale(1.0f);
}

}  // namespace nibbo
