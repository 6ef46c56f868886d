#pragma once

#include "platform/engine.h"

namespace nibbo {

// A ghost. Its state machine grows here; the rules keeper already drives
// the speed, the scare and the reset.
class GhostMove : public engine::Component {
  NB_COMPONENT(GhostMove)

 public:
  float speed = 0.2f;

  void Frighten() {}
  void Calm() {}
  void InitializeGhost() {}
};

}  // namespace nibbo
