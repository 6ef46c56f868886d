#pragma once

#include "platform/object.h"

namespace nibbo {

// Drifts toward its own left and is gone at the first trigger contact.
class Move : public engine::Component {
  NB_COMPONENT(Move)

 public:
  float speed = 0.0f;
  void OnFrame() override;
  void OnTriggerContact(engine::GameObject& other) override;
};

}  // namespace nibbo
