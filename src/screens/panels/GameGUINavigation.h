#pragma once

#include <string>

#include "platform/engine.h"
#include "rules/state/GameListener.h"
#include "screens/scores/ScoreEntry.h"

namespace engine {
class Canvas;
class Button;
}  // namespace engine

namespace nibbo {

class SettingsScreen;

// The maze's screen controller: the ready screen, pause and quit
// confirmation, score entry and its message box, and the ways out of the
// level (menu, continue screen, next level).
class GameGUINavigation : public GameListener, public score_entry::Screens {
  NB_COMPONENT(GameGUINavigation)

 public:
  bool _paused = false;
  bool quit = false;
  float initialDelay = 0.0f;
  engine::Canvas* PauseCanvas = nullptr;
  engine::Canvas* QuitCanvas = nullptr;
  engine::Canvas* ReadyCanvas = nullptr;
  engine::Canvas* GameOverCanvas = nullptr;
  engine::Button* MenuButton = nullptr;
  SettingsScreen* Settings = nullptr;

  void OnStart() override;
  void OnFrame() override;

  void H_ShowReadyScreen();
  void H_ShowGameOverScreen();
  void OnRoundReady() override { H_ShowReadyScreen(); }
  // Logs the lowest entry of the score tables first.
  void OnGameOver() override;
  void TogglePause();
  void ToggleQuit();
  // From the pause screen; closing it comes back there.
  void OpenSettings();
  void Menu();
  void getScoresMenu();
  void ToggleErrorMsg(const std::string& errorMsg);
  void LoadLevel();
  void Inititem();
  void SubmitScores();
  static std::string Md5Sum(const std::string& strToEncrypt);
  // The score server request that submits `score` under `name`.
  std::string ScoreRequestAddress(const std::string& name, int score) const;

 private:
  engine::Seq AddScore(std::string name, int score);
  engine::Seq ShowReadyScreen(float seconds);
  engine::Seq ShowGameOverScreen();
};

}  // namespace nibbo
