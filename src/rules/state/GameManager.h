#pragma once

#include <cstdint>

#include "platform/engine.h"
#include "rules/state/GameRecord.h"

namespace nibbo {

class GameListener;

// The rules keeper of a game in progress. The game record it keeps lives in
// the engine's `Game` so that it outlasts every scene; the one registered
// instance (`Game::gameManager`) knows the movers of the loaded maze and
// survives scene loads.
class GameManager : public engine::Component {
  NB_COMPONENT(GameManager)

 public:
  using GameState = nibbo::GameState;

  engine::ObjectRef nibbo;
  engine::ObjectRef blinky;
  engine::ObjectRef pinky;
  engine::ObjectRef inky;
  engine::ObjectRef clyde;
  // The screens that hear of the game; none is logged, as a scene fault.
  engine::Ref<GameListener> gui;
  float scareLength = 0.0f;
  float _timeToCalm = 0.0f;
  float SpeedPerLevel = 0.0f;

  static GameManager* instance(engine::Engine& e);
  // GameRecord::NewGame with the scare length of `e`'s registered manager
  // (a fresh manager sets ScareTime in its own start step).
  static void NewGame(engine::Engine& e);

  void OnCreate() override;
  void OnStart() override;
  void OnSceneLoaded(int buildIndex) override;
  void OnFrame() override;

  void ResetScene();
  void ScareGhosts();
  void CalmGhosts();
  // Part of the rules keeper's operations, though no scene calls it.
  void ToggleScare();
  void LoseLife();
  static void DestroySelf(engine::Engine& e);
  void Continue();

 private:
  void ResetVariables();
  void AssignGhosts();
  bool AllMoversFound() const;
};

}  // namespace nibbo
