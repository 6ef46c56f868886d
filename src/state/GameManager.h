#pragma once

#include <cstdint>

#include "platform/engine.h"

namespace nibbo {

class GameGUINavigation;

// The rules keeper of a game in progress. The game record lives in static
// fields so that it outlasts every scene; the one registered instance knows
// the movers of the loaded maze and survives scene loads.
class GameManager : public engine::Component {
  NB_COMPONENT(GameManager)

 public:
  enum class GameState : int32_t { Init = 0, Game = 1, Dead = 2, Scores = 3, Attack = 4 };

  // The game record.
  static inline int32_t Level = 0;
  static inline int32_t lives = 3;
  static inline int32_t lastScore = 0;
  static inline int32_t HighScore = 0;
  static inline GameState gameState = GameState::Init;
  static inline bool scared = false;
  static inline int32_t score = 0;
  static inline int32_t NibboDotCount = 0;
  static inline int32_t Taskcount = 0;
  static inline int32_t Optionhat = 16;
  static inline int32_t Cherry = 0;
  static inline float ScareTime = 0.0f;
  static inline engine::Ref<GameManager> _instance;

  engine::ObjectRef nibbo;
  engine::ObjectRef blinky;
  engine::ObjectRef pinky;
  engine::ObjectRef inky;
  engine::ObjectRef clyde;
  engine::Ref<GameGUINavigation> gui;
  float scareLength = 0.0f;
  float _timeToCalm = 0.0f;
  float SpeedPerLevel = 0.0f;

  static GameManager* instance();
  static const char* StateName(GameState s);
  // Puts the game record back to its start-of-process values (tests and
  // fresh runs inside one process).
  static void ResetRecord();
  // Starts the record of a new game: every value that belongs to one game
  // goes back to its start value (level, lives, state, scare, score, dots,
  // tasks, cherries, hat, scare time, the stations' extra cost, the kill
  // streak and a pending task). `lastScore` and `HighScore` outlive games.
  // Every way into a new game calls this, so none can inherit the last one.
  static void NewGame();

  void OnCreate() override;
  void OnStart() override;
  void OnSceneLoaded(int buildIndex) override;
  void OnFrame() override;

  void ResetScene();
  void ScareGhosts();
  void CalmGhosts();
  void ToggleScare();
  void LoseLife();
  static void DestroySelf();
  void Continue();

 private:
  void ResetVariables();
  void AssignGhosts();
  bool AllMoversFound() const;
};

}  // namespace nibbo
