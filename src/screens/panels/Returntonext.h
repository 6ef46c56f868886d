#pragma once

#include "platform/engine.h"

namespace nibbo {

// A between-levels timer: when it runs out, the next level starts.
class Returntonext : public engine::Component {
  NB_COMPONENT(Returntonext)

 public:
  float Timer = 6.0f;

  void OnFrame() override;
};

}  // namespace nibbo
