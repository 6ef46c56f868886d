#pragma once

#include <cstdint>

#include "platform/engine.h"

namespace engine {
class Text;
}

namespace nibbo {

// The title screen's score panel: the device's best and the last game's score.
class Titlemanager : public engine::Component {
  NB_COMPONENT(Titlemanager)

 public:
  engine::Text* playerScore = nullptr;
  engine::Text* BestScore = nullptr;

  void OnStart() override;
  void OnFrame() override;

 private:
  int32_t shown_ = INT32_MIN;
};

}  // namespace nibbo
