#pragma once

#include "platform/engine.h"
#include "platform/math.h"
#include "platform/object.h"

namespace nibbo {

// What the decorative movers share.

inline float FrameDelta(const engine::Component& c) {
  return static_cast<float>(c.engine().clock().deltaTime);
}

// Along the object's own x axis, turned with it (its scale does not
// stretch the step).
inline engine::Vec3 AlongOwnX(const engine::GameObject& o, float distance) {
  const engine::Turn turn = engine::TurnDegrees(o.transform.rotation);
  return {distance * turn.cos, distance * turn.sin, 0.0f};
}

}  // namespace nibbo
