#pragma once

#include <vector>

#include "platform/math.h"
#include "platform/object.h"

namespace nibbo {

// Slides a background sideways in an endless loop on the game clock, and
// switches rail segments on one by one when the scene's animation asks.
class BG_space_Scrolling : public engine::Component {
  NB_COMPONENT(BG_space_Scrolling)

 public:
  float scrollspeed = 0.0f;  // world units a second
  float offsetBG = 20.0f;    // length of one loop
  engine::Vec2 startPos;
  std::vector<engine::ObjectRef> newRail01;  // 16 segments, switched on in turn
  std::vector<engine::ObjectRef> Oldrail;    // 4 old segments, switched off on the way
  int i = 0;                                 // the next segment to switch on

  void OnStart() override;
  void OnFrame() override;
  void Enablerail_first();
  void Enablerail_last();
};

// Drifts along its own x axis.
class BG_move : public engine::Component {
  NB_COMPONENT(BG_move)

 public:
  float speed = 0.0f;
  void OnFrame() override;
};

// Drifts toward its own left and is gone at the first trigger contact.
class Move : public engine::Component {
  NB_COMPONENT(Move)

 public:
  float speed = 0.0f;
  void OnFrame() override;
  void OnTriggerContact(engine::GameObject& other) override;
};

// Spins (clockwise for a positive speed) while drifting along the world's x.
class Ghostspin : public engine::Component {
  NB_COMPONENT(Ghostspin)

 public:
  float rotSpeed = 0.0f;  // degrees a second
  float speed = 0.0f;
  void OnFrame() override;
};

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
