#include "actors/objects/Point.h"

#include "platform/math.h"

namespace nibbo {

void Point::OnStart() {
  engine().Destroy(gameObject(), 1.5);
}

void Point::OnFrame() {
  engine::GameObject& o = gameObject();
  // Along its own up axis, so a turned pop-up rises the way it faces.
  const engine::Turn turn = engine::TurnDegrees(o.transform.rotation);
  const engine::Vec3 up{-turn.sin, turn.cos, 0.0f};
  const float step = speed * static_cast<float>(engine().clock().deltaTime);
  o.SetPosition(o.Position() + up * step);
  // The slow-down is per frame, not per second.
  speed -= 0.01f;
}

}  // namespace nibbo
