#include "actors/effects/CameraClamp.h"

#include <algorithm>

#include "actors/effects/drift.h"
#include "platform/engine.h"
#include "platform/sprite.h"

namespace nibbo {

void CameraClamp::OnFrame() {
  engine::GameObject* target = targetToFollow.Get();
  if (target == nullptr) return;
  // Where the target is drawn this frame: following its physics position
  // instead would make the maze judder against the sprite between steps.
  const engine::Vec3 t = engine::DrawPosition(*target, engine().clock().FixedAlpha());
  const engine::Vec2 goal{std::clamp(t.x, kMinX, kMaxX), std::clamp(t.y, kMinY, kMaxY)};
  engine::GameObject& cam = gameObject();
  const float z = cam.Position().z;
  if (smoothTime <= 0.0f || !placed_) {
    placed_ = true;
    velocity_ = {};
    cam.SetPosition({goal.x, goal.y, z});
    return;
  }
  // A critically damped spring: its speed changes smoothly, so the target's
  // short rests on each tile bend the glide instead of stopping it.
  const float dt = FrameDelta(*this);
  const float omega = 2.0f / smoothTime;
  const float x = omega * dt;
  const float decay = 1.0f / (1.0f + x + 0.48f * x * x + 0.235f * x * x * x);
  auto glide = [&](float at, float to, float& v) {
    const float gap = at - to;
    const float pull = (v + omega * gap) * dt;
    v = (v - omega * pull) * decay;
    return to + (gap + pull) * decay;
  };
  const engine::Vec2 at = cam.Position().xy();
  const float nx = std::clamp(glide(at.x, goal.x, velocity_.x), kMinX, kMaxX);
  const float ny = std::clamp(glide(at.y, goal.y, velocity_.y), kMinY, kMaxY);
  cam.SetPosition({nx, ny, z});
}

}  // namespace nibbo
