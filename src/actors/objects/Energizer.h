#pragma once

#include "platform/engine.h"

namespace nibbo {

class GameManager;

// Scares the ghosts when the player eats it; worth no points.
class Energizer : public engine::Component {
  NB_COMPONENT(Energizer)

 public:
  engine::Ref<GameManager> gm;

  void OnStart() override;
  void OnTriggerContact(engine::GameObject& other) override;
};

}  // namespace nibbo
