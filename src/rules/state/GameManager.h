#pragma once

#include <cstdint>

#include "platform/engine.h"
#include "rules/state/GameRecord.h"

namespace nibbo {

class PlayScreens;

// The rules keeper of a game in progress. The game record it keeps lives in
// `Record()` so that it outlasts every scene; the one registered instance
// knows the movers of the loaded maze and survives scene loads.
class GameManager : public engine::Component {
  NB_COMPONENT(GameManager)

 public:
  using GameState = nibbo::GameState;

  // The registered instance. Bound to its engine: one of an engine that is
  // gone reads as none.
  static inline engine::Ref<GameManager> _instance;

  engine::ObjectRef nibbo;
  engine::ObjectRef blinky;
  engine::ObjectRef pinky;
  engine::ObjectRef inky;
  engine::ObjectRef clyde;
  engine::Ref<PlayScreens> gui;
  float scareLength = 0.0f;
  float _timeToCalm = 0.0f;
  float SpeedPerLevel = 0.0f;

  static GameManager* instance(engine::Engine& e);
  // GameRecord::NewGame with the scare length of the registered manager (a
  // fresh manager sets ScareTime in its own start step).
  static void NewGame();

  void OnCreate() override;
  void OnStart() override;
  void OnSceneLoaded(int buildIndex) override;
  void OnFrame() override;

  void ResetScene();
  void ScareGhosts();
  void CalmGhosts();
  // For scene bindings and debugging; no game code calls it.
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
