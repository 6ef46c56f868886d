#pragma once

#include "platform/engine.h"

namespace nibbo {

// What the rules keeper asks of a ghost. The ghosts live a layer above the
// rules, so the rules see them only through this.
class GhostCommands : public engine::Component {
 public:
  // Where this ghost lives and is put back to.
  virtual engine::Vec3 Home() const = 0;
  virtual void InitializeGhost() = 0;
  virtual void Frighten() = 0;
  virtual void Calm() = 0;
  // The per-level bonus on top of the scene's speed.
  virtual void AddSpeed(float tilesPerTick) = 0;
};

}  // namespace nibbo
