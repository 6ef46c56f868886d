#pragma once

#include "platform/object.h"

namespace nibbo {

// Spins (clockwise for a positive speed) while drifting along the world's x.
class Ghostspin : public engine::Component {
  NB_COMPONENT(Ghostspin)

 public:
  float rotSpeed = 0.0f;  // degrees a second
  float speed = 0.0f;
  void OnFrame() override;
};

}  // namespace nibbo
