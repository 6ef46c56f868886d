#pragma once

#include "platform/engine.h"

namespace nibbo {

// A score pop-up: rises from where the points were won, slows a little every
// frame and is gone after 1.5 seconds.
class Point : public engine::Component {
  NB_COMPONENT(Point)

 public:
  float speed = 0.0f;

  void OnStart() override;
  void OnFrame() override;
};

}  // namespace nibbo
