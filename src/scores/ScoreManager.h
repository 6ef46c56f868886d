#pragma once

#include <cstdint>

#include "platform/engine.h"

namespace nibbo {

// The top-scores client. Its table reading grows here; the player's death
// already asks it for the lowest score on the table.
class ScoreManager : public engine::Component {
  NB_COMPONENT(ScoreManager)

 public:
  int32_t High() const { return _highscore; }
  int32_t LowestHigh() const { return _lowestHigh; }

 private:
  int32_t _highscore = 0;
  int32_t _lowestHigh = 0;
};

}  // namespace nibbo
