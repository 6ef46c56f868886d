#pragma once

#include "platform/object.h"

namespace nibbo {

// Drifts along its own x axis.
class BG_move : public engine::Component {
  NB_COMPONENT(BG_move)

 public:
  float speed = 0.0f;
  void OnFrame() override;
};

}  // namespace nibbo
