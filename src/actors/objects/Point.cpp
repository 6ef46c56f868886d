#include "actors/objects/Point.h"

#include <vector>

#include "platform/math.h"
#include "platform/sprite.h"

namespace nibbo {

namespace {

// Texts nearer than this side by side (world units) count as one spot.
constexpr float kSpreadWidth = 1.6f;

float TextHeight(const engine::TextRenderer& t) {
  return t.fontSize > 0 ? static_cast<float>(t.fontSize) * t.worldPerPoint : t.height;
}

}  // namespace

void Point::OnStart() {
  engine().Destroy(gameObject(), 1.5);
  // Points won on one spot at once (a station's score beside its
  // "Complete", a cherry's) are stacked, each above the texts already
  // there, so every one can be read.
  std::vector<engine::TextRenderer*> texts;
  engine().FindObjectsOfType<engine::TextRenderer>(texts);
  engine::GameObject& me = gameObject();
  const auto* own = me.GetComponent<engine::TextRenderer>();
  const float myHeight = own != nullptr ? TextHeight(*own) : 0.9f;
  engine::Vec3 at = me.Position();
  for (int round = 0; round < 8; ++round) {
    bool moved = false;
    for (const engine::TextRenderer* t : texts) {
      if (t == own || t->text.empty() || !t->IsActiveAndEnabled()) continue;
      const engine::Vec3 p = t->gameObject().Position();
      const float clear = (TextHeight(*t) + myHeight) / 2.0f;
      if (std::abs(p.x - at.x) < kSpreadWidth && at.y > p.y - clear && at.y < p.y + clear) {
        at.y = p.y + clear;
        moved = true;
      }
    }
    if (!moved) break;
  }
  me.SetPosition(at);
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
