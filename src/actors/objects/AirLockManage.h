#pragma once

#include "platform/engine.h"

namespace nibbo {

// Shows the switch and the maze alert once four tasks are done.
class AirLockManage : public engine::Component {
  NB_COMPONENT(AirLockManage)

 public:
  engine::ObjectRef AirLockSw;
  engine::ObjectRef MazeAlert;

  void OnFrame() override;
};

}  // namespace nibbo
