#pragma once

#include <cstdint>

#include "platform/engine.h"

namespace nibbo {

// What the rules and the actors ask of the maze's screens, which live in
// the layer above them.
class PlayScreens : public engine::Component {
 public:
  // How long the ready screen holds the ghosts at home, in seconds.
  float initialDelay = 0.0f;

  virtual void H_ShowReadyScreen() = 0;
  virtual void H_ShowGameOverScreen() = 0;
};

// The heads-up display's life icons, which the rules take one off.
class LifeIcons : public engine::Component {
 public:
  // Removes the icon of the life just lost; none left does nothing.
  virtual void DropLifeIcon() = 0;
};

// The score tables' lowest entry, which the game-over sequence logs.
class ScoreThreshold : public engine::Component {
 public:
  virtual int32_t LowestHigh() const = 0;
};

}  // namespace nibbo
