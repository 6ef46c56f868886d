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

}  // namespace nibbo
