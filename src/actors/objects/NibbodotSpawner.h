#pragma once

#include "platform/engine.h"

namespace nibbo {

// Puts a copy of its template at its own place every `interval` seconds,
// after an extra `startOffset` before the first.
class NibbodotSpawner : public engine::Component {
  NB_COMPONENT(NibbodotSpawner)

 public:
  engine::ObjectTemplate nibbodot;
  float interval = 0.0f;
  float startOffset = 0.0f;
  float startTime = 0.0f;

  void OnStart() override;
  void OnFrame() override;
};

}  // namespace nibbo
