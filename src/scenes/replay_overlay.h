#pragma once

#include <cstdint>
#include <string>

#include "platform/engine.h"

namespace engine {
class Image;
}

namespace nibbo::scene {

// "REPLAY" and a bar of how far the watched game has played, over every
// scene it passes through (it survives their loads). The frames count the
// watched engine's own.
class ReplayOverlay : public engine::Component {
  NB_COMPONENT(ReplayOverlay)

 public:
  uint64_t fromFrame = 0;  // the engine's frame when the showing began
  uint64_t frames = 1;     // frames the showing lasts
  engine::Image* bar = nullptr;
  float barWidth = 0.0f;

  // How much of the showing has played, 0..1.
  float Progress() const;
  void OnFrame() override;
};

// Adds the overlay to `e` for a showing of `frames` frames from now, under
// `label` ("REPLAY"; the attract mode says "DEMO").
ReplayOverlay& AddReplayOverlay(engine::Engine& e, uint64_t frames, const std::string& label);

}  // namespace nibbo::scene
