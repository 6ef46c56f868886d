#pragma once

#include "platform/engine.h"

namespace nibbo {

class PlayerController;
class GhostMove;

// Sends the player to (45, 17), near the right edge.
class Vent : public engine::Component {
  NB_COMPONENT(Vent)

 public:
  engine::Ref<PlayerController> Pc;
  engine::Ref<GhostMove> Ghost_;

  void OnStart() override;
  void OnTriggerContact(engine::GameObject& other) override;
};

// Sends the player to (4, 17), near the left edge, facing right.
class Vent02 : public engine::Component {
  NB_COMPONENT(Vent02)

 public:
  engine::Ref<PlayerController> Pc;
  engine::Ref<GhostMove> Ghost_;

  void OnStart() override;
  void OnTriggerContact(engine::GameObject& other) override;
};

}  // namespace nibbo
