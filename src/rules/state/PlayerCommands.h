#pragma once

#include "platform/engine.h"

namespace nibbo {

// What the rules keeper asks of the player character, which lives a layer
// above the rules.
class PlayerCommands : public engine::Component {
 public:
  virtual void ResetDestination() = 0;
  // The per-level bonus on top of the scene's speed.
  virtual void AddSpeed(float tilesPerTick) = 0;
};

}  // namespace nibbo
