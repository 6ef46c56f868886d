#pragma once

#include <cstdint>

#include "platform/engine.h"

namespace nibbo {

// A cherry, shown by a finished task for a few seconds: 200 points plus its
// bonus, and one more toward the player's hat.
class Cherry : public engine::Component {
  NB_COMPONENT(Cherry)

 public:
  float DestroyTime = 3.0f;
  engine::ObjectTemplate ScorePop;
  int32_t CherryScore = 0;

  void OnStart() override;
  void OnTriggerContact(engine::GameObject& other) override;
};

}  // namespace nibbo
