#pragma once

#include "platform/engine.h"

namespace nibbo {

class GameManager;

// The air-lock switch: opens the doors, scares the ghosts and, two seconds
// later, ejects the player into space.
class AirLockSW : public engine::Component {
  NB_COMPONENT(AirLockSW)

 public:
  engine::ObjectRef AirLockdoor_close;
  engine::ObjectRef AirLockdoor_open;
  engine::ObjectRef AirlockPush;
  engine::Ref<GameManager> gm;

  void OnStart() override;
  void OnTriggerContact(engine::GameObject& other) override;

 private:
  engine::Seq Kickoff();
};

}  // namespace nibbo
