#pragma once

#include "platform/math.h"
#include "platform/render.h"
#include "platform/ui.h"
#include "rules/tuning/Tuning.h"

namespace engine {
class Camera;
}

namespace nibbo::scene {

// The heads-up display has bands of its own around the play field, and the
// maze is seen only between them: nothing the player must see can slide
// under a label. Logical view pixels.
inline constexpr float kHudSide = 136.0f;  // the left and right strips
inline constexpr float kHudBand = 44.0f;   // the top and bottom bands
// Strips of equal width and bands of equal height keep the field's centre
// at the view's, so the camera's position is the field's centre.
inline constexpr engine::Rect kPlayField{kHudSide, kHudBand, engine::kViewWidth - 2.0f * kHudSide,
                                         engine::kViewHeight - 2.0f * kHudBand};
inline constexpr engine::Color kHudBandColor{8, 11, 30, 255};

// The whole maze (48 x 31 tiles, edges at 0.5 and 48.5, 0.5 and 31.5) at
// 20 pixels a tile: 960 x 620, inside the 1008 x 632 field.
inline constexpr float kWholeHalfHeight =
    engine::kViewHeight / 2.0f / tuning::kWholeMazePixelsPerTile;
inline constexpr engine::Vec2 kWholeCenter{24.5f, 16.0f};
// Following the Nibbo at 36 pixels a tile, the field is 28 x 17.6 tiles:
// with the camera held to x 13..35 and y 8..23, the outermost rows and
// columns (to 0.5 and 48.5, 0.5 and 31.5) are still seen whole.
inline constexpr float kFollowHalfHeight =
    engine::kViewHeight / 2.0f / tuning::kFollowPixelsPerTile;

// Where a world point is drawn in the logical view through `camera`.
engine::Vec2 WorldToView(const engine::Camera& camera, engine::Vec2 world);

}  // namespace nibbo::scene

namespace nibbo::scene {

// Points from the play field's edge toward its target while the target is
// drawn outside the field, in the band beyond that edge (so the pointer
// hides nothing); hidden while the target can be seen.
class OffScreenPointer : public engine::UiElement {
  NB_COMPONENT(OffScreenPointer)

 public:
  engine::ObjectRef target;
  float size = 36.0f;  // logical pixels, square: it fits the bands

  // Where the pointer is drawn now (its centre, logical pixels), or false
  // when the target is in the field, gone or there is no camera.
  bool Placement(engine::Vec2& at, int& octant) const;
  void Draw(engine::UiDrawContext& ctx) override;
};

}  // namespace nibbo::scene
