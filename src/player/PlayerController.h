#pragma once

#include <cstdint>

#include "platform/engine.h"

namespace nibbo {

// The player character. Movement and its sequences grow here; the rules
// keeper already relies on the speed, the kill streak and the reset.
class PlayerController : public engine::Component {
  NB_COMPONENT(PlayerController)

 public:
  float speed = 0.4f;
  engine::Vec2 _dest;
  engine::Vec2 _dir;
  engine::Vec2 _nextDir;
  static inline bool DoTask = false;
  static inline int32_t killstreak = 0;

  void OnStart() override;

  engine::Vec2 getDir() const { return _dir; }
  void ResetDestination();
};

}  // namespace nibbo
