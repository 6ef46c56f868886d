#include "actors/effects/Motion.h"

#include <algorithm>
#include <cmath>

#include "platform/engine.h"
#include "platform/sprite.h"

namespace nibbo {

namespace {

// Switches entry `index` of `segments`; an index the scene gave no segment
// for changes nothing.
void SwitchSegment(const std::vector<engine::ObjectRef>& segments, int index, bool on) {
  if (index < 0 || static_cast<size_t>(index) >= segments.size()) return;
  if (engine::GameObject* o = segments[static_cast<size_t>(index)].Get()) o->SetActive(on);
}

float FrameDelta(const engine::Component& c) {
  return static_cast<float>(c.engine().clock().deltaTime);
}

// Along the object's own x axis, turned with it (its scale does not
// stretch the step).
engine::Vec3 AlongOwnX(const engine::GameObject& o, float distance) {
  const engine::Turn turn = engine::TurnDegrees(o.transform.rotation);
  return {distance * turn.cos, distance * turn.sin, 0.0f};
}

}  // namespace

void BG_space_Scrolling::OnStart() {
  startPos = gameObject().Position().xy();
}

void BG_space_Scrolling::OnFrame() {
  // From the game clock, so the phase is where the game's time says, not
  // where the scene's loading left it.
  const double travelled = engine().Time() * static_cast<double>(scrollspeed);
  const auto loop = static_cast<double>(offsetBG);
  double offset = 0.0;
  if (loop != 0.0) offset = travelled - loop * std::floor(travelled / loop);
  gameObject().SetPosition({startPos.x + static_cast<float>(offset), startPos.y, 0.0f});
  if (i == 16) i = 0;
}

void BG_space_Scrolling::Enablerail_first() {
  if (i > 9) return;
  SwitchSegment(newRail01, i, true);
  // At both counts the first old segment goes.
  if (i == 3 || i == 7) SwitchSegment(Oldrail, 0, false);
  ++i;
}

void BG_space_Scrolling::Enablerail_last() {
  if (i > 15) return;
  SwitchSegment(newRail01, i, true);
  if (i == 15) SwitchSegment(Oldrail, 3, false);
  if (i == 11) SwitchSegment(Oldrail, 2, false);
  ++i;
}

void BG_move::OnFrame() {
  engine::GameObject& o = gameObject();
  o.SetPosition(o.Position() + AlongOwnX(o, speed * FrameDelta(*this)));
}

void Move::OnFrame() {
  engine::GameObject& o = gameObject();
  o.SetPosition(o.Position() + AlongOwnX(o, -speed * FrameDelta(*this)));
}

void Move::OnTriggerContact(engine::GameObject& /*other*/) {
  engine().Destroy(gameObject());
}

void Ghostspin::OnFrame() {
  engine::GameObject& o = gameObject();
  const float dt = FrameDelta(*this);
  o.transform.rotation -= dt * rotSpeed;
  o.SetPosition(o.Position() + engine::Vec3{dt * speed, 0.0f, 0.0f});
}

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
