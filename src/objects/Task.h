#pragma once

#include <cstdint>

#include "platform/engine.h"

namespace nibbo {

// A task station. Its behaviour grows here; the level loop already raises
// the extra cost every station adds to its own.
class Task : public engine::Component {
  NB_COMPONENT(Task)

 public:
  static inline int32_t AddDots = 0;
  // The station was paid with the dots held; a new dot clears it.
  static inline bool taskDone = false;
};

}  // namespace nibbo
