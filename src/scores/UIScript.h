#pragma once

#include <vector>

#include "platform/engine.h"

namespace nibbo {

// The heads-up display. One icon per remaining life, left to right.
class UIScript : public engine::Component {
  NB_COMPONENT(UIScript)

 public:
  std::vector<engine::ObjectRef> lives;
};

}  // namespace nibbo
