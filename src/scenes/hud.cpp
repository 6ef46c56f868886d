#include "scenes/hud.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <numbers>

#include "platform/engine.h"
#include "platform/sprite.h"

namespace nibbo::scene {

engine::Vec2 WorldToView(const engine::Camera& camera, engine::Vec2 world) {
  const engine::Vec2 at = camera.gameObject().Position().xy();
  const float ppu = engine::kViewHeight / (2.0f * std::max(camera.orthographicSize, 1e-3f));
  return {engine::kViewWidth / 2.0f + (world.x - at.x) * ppu,
          engine::kViewHeight / 2.0f - (world.y - at.y) * ppu};
}

bool OffScreenPointer::Placement(engine::Vec2& at, int& octant) const {
  const engine::GameObject* t = target.Get();
  if (t == nullptr || !t->ActiveInHierarchy()) return false;
  const engine::Camera* camera = nullptr;
  std::vector<engine::Camera*> cameras;
  engine().FindObjectsOfType<engine::Camera>(cameras);
  for (const engine::Camera* c : cameras)
    if (c->enabled) {
      camera = c;
      break;
    }
  if (camera == nullptr) return false;
  const engine::Vec2 p = WorldToView(*camera, t->Position().xy());
  const engine::Rect& f = kPlayField;
  if (f.Contains(p)) return false;
  const engine::Vec2 c{f.x + f.w / 2.0f, f.y + f.h / 2.0f};
  const float dx = p.x - c.x;
  const float dy = p.y - c.y;
  // Where the line from the field's centre to the target leaves the field,
  // then half a band further out.
  const float sx = dx != 0.0f ? (f.w / 2.0f) / std::abs(dx) : 1e9f;
  const float sy = dy != 0.0f ? (f.h / 2.0f) / std::abs(dy) : 1e9f;
  const float s = std::min(sx, sy);
  at = {c.x + dx * s, c.y + dy * s};
  if (sx <= sy)
    at.x += dx > 0.0f ? kHudSide / 2.0f : -kHudSide / 2.0f;
  else
    at.y += dy > 0.0f ? kHudBand / 2.0f : -kHudBand / 2.0f;
  at.x = std::clamp(at.x, kHudSide / 2.0f, engine::kViewWidth - kHudSide / 2.0f);
  at.y = std::clamp(at.y, kHudBand / 2.0f, engine::kViewHeight - kHudBand / 2.0f);
  // Eight ways, counter-clockwise from right, with y up on the screen.
  const float angle = std::atan2(-dy, dx);
  octant = static_cast<int>(std::lround(angle / (std::numbers::pi_v<float> / 4.0f)) + 8) % 8;
  return true;
}

void OffScreenPointer::Draw(engine::UiDrawContext& ctx) {
  engine::Vec2 at;
  int octant = 0;
  if (!Placement(at, octant)) return;
  // Drawn as the arrow sprites (pointer_0..7): no font is needed for it.
  const float half = size / 2.0f;
  ctx.Sprite(fmt::format("pointer_{}", octant), {at.x - half, at.y - half, size, size});
}

}  // namespace nibbo::scene
