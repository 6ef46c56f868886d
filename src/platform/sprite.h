#pragma once

#include <string>

#include "platform/math.h"
#include "platform/render.h"

namespace engine {

class GameObject;

// A sprite centred on its object: at the body's interpolated position when
// the object has a kinematic body, so motion looks smooth between physics
// steps; scaled by the object's scale (a negative scale flips it) and
// rotated by its rotation.
class SpriteRenderer : public WorldDrawable {
  NB_COMPONENT(SpriteRenderer)

 public:
  std::string sprite;     // asset name; empty draws nothing
  Vec2 size{1.0f, 1.0f};  // world units, before the object's scale
  Color color;            // tint and alpha
  bool flipX = false;
  Vec2 offset;  // world units from the object's position

  void Draw(DrawContext& dc) override;
};

// A line of text in the world (score pop-ups), centred on its object.
class TextRenderer : public WorldDrawable {
  NB_COMPONENT(TextRenderer)

 public:
  std::string text;
  float height = 0.8f;  // world units, unless a font size is given
  int fontSize = 0;     // when above 0: the height in points of worldPerPoint each
  float worldPerPoint = 0.02f;
  Color color;

  void Draw(DrawContext& dc) override;
};

// Where an object is drawn this frame, `alpha` of the way from its previous
// physics state to its current one.
Vec3 DrawPosition(const GameObject& object, float alpha);

}  // namespace engine
