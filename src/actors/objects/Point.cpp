#include "actors/objects/Point.h"

#include <cmath>
#include <numbers>

namespace nibbo {

void Point::OnStart() {
  engine().Destroy(gameObject(), 1.5);
}

void Point::OnFrame() {
  engine::GameObject& o = gameObject();
  // Along its own up axis, so a turned pop-up rises the way it faces.
  const float rad = o.transform.rotation * std::numbers::pi_v<float> / 180.0f;
  const engine::Vec3 up{-std::sin(rad), std::cos(rad), 0.0f};
  const float step = speed * static_cast<float>(engine().clock().deltaTime);
  o.SetPosition(o.Position() + up * step);
  // The slow-down is per frame, not per second.
  speed -= 0.01f;
}

}  // namespace nibbo
