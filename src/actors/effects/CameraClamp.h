#pragma once

#include "platform/math.h"
#include "platform/object.h"

namespace nibbo {

// Keeps the camera on its target, inside the maze's bounds. With a smooth
// time it glides after the target (a critically damped spring) instead of
// sticking to it; the first tick always puts it on the target.
class CameraClamp : public engine::Component {
  NB_COMPONENT(CameraClamp)

 public:
  static constexpr float kMinX = 13.0f;
  static constexpr float kMaxX = 35.0f;
  static constexpr float kMinY = 8.0f;
  static constexpr float kMaxY = 23.0f;

  engine::ObjectRef targetToFollow;
  float smoothTime = 0.0f;  // seconds to close most of the gap; 0 sticks to the target
  void OnFrame() override;
  // The next tick puts the camera on the target at once, without a glide.
  void Jump() { placed_ = false; }

 private:
  engine::Vec2 velocity_;  // world units a second
  bool placed_ = false;
};

}  // namespace nibbo
