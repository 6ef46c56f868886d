#pragma once

#include "platform/engine.h"

namespace nibbo {

// A dot: 10 points and one dot to spend at a task station. Its object is
// tagged "nibbodot", which the player's wall test sees through.
class Nibbodot : public engine::Component {
  NB_COMPONENT(Nibbodot)

 public:
  void OnTriggerContact(engine::GameObject& other) override;
};

}  // namespace nibbo
