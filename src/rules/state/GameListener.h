#pragma once

#include <cstdint>
#include <vector>

#include "platform/engine.h"

namespace nibbo {

// What the rules and the actors tell the screens, which live in the layer
// above them: a screen that wants to hear of something derives from this
// and overrides it. Nothing below the screens touches what shows the game.
class GameListener : public engine::Component {
 public:
  // A life was lost; `livesLeft` may be 0 or below.
  virtual void OnLifeLost(int32_t /*livesLeft*/) {}
  // The board was set up again after a lost life: the ready screen's turn.
  virtual void OnRoundReady() {}
  // The last life is gone and the best scores are saved.
  virtual void OnGameOver() {}
  // Points were awarded; `score` is the running score now.
  virtual void OnScoreChanged(int32_t /*score*/) {}

  // Tells every live, active listener of `e`, in creation order.
  template <class... Params, class... Args>
  static void Tell(engine::Engine& e, void (GameListener::*event)(Params...), Args... args) {
    std::vector<GameListener*> listeners;
    e.FindObjectsOfType(listeners);
    for (GameListener* l : listeners) (l->*event)(args...);
  }
};

}  // namespace nibbo
