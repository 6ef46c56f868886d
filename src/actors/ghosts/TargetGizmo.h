#pragma once

#include "platform/engine.h"

namespace nibbo {

// Moves its marker onto the tile a ghost is aiming at (shown with debug
// drawing on).
class TargetGizmo : public engine::Component {
  NB_COMPONENT(TargetGizmo)

 public:
  engine::ObjectRef ghost;

  void OnFrame() override;
};

}  // namespace nibbo
