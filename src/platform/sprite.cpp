/*
 * Draws sprites and lines of text for world objects, placing both through DrawPosition so that
 * they follow the interpolated physics body and not its last fixed step.
 */
#include "platform/sprite.h"

#include "platform/engine.h"
#include "platform/object.h"
#include "platform/physics2d.h"

namespace engine {

Vec3 DrawPosition(const GameObject& object, float alpha) {
  // A child of a moving body (eyes, hats, hands) moves smoothly with it.
  for (const GameObject* o = &object; o != nullptr; o = o->Parent()) {
    // The nearest body counts, the object's own first. A child at x 5 whose parent stands at 4 and
    // is interpolated to 3.5 is drawn at 4.5.
    if (const auto* body = o->GetComponent<KinematicBody2D>())
      return object.Position() - o->Position() + body->InterpolatedPosition(alpha);
  }
  return object.Position();
}

void SpriteRenderer::Draw(DrawContext& dc) {
  if (sprite.empty()) return;
  const GameObject& o = gameObject();
  const Vec3 pos = DrawPosition(o, engine().clock().FixedAlpha());
  const Vec3 scale = o.LossyScale();
  const Vec2 drawn{size.x * scale.x, size.y * scale.y};
  dc.Sprite(sprite, pos.xy() + offset, drawn, color, flipX, o.transform.rotation);
}

void TextRenderer::Draw(DrawContext& dc) {
  if (text.empty()) return;
  const float h = fontSize > 0 ? static_cast<float>(fontSize) * worldPerPoint : height;
  dc.Text(text, DrawPosition(gameObject(), dc.engine().clock().FixedAlpha()).xy(), h, color);
}

}  // namespace engine
