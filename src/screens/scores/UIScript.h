#pragma once

#include <cstdint>
#include <vector>

#include "platform/engine.h"
#include "rules/state/GameListener.h"

namespace engine {
class Text;
}

namespace nibbo {

// The heads-up display: score, best score, level and carried dots, and one
// icon per remaining life.
class UIScript : public GameListener {
  NB_COMPONENT(UIScript)

 public:
  int32_t high = 0;
  int32_t score = 0;
  int32_t dot = 0;
  std::vector<engine::ObjectRef> lives;
  engine::Text* txt_score = nullptr;
  engine::Text* txt_high = nullptr;
  engine::Text* txt_level = nullptr;
  engine::Text* txt_dot = nullptr;

  void OnStart() override;
  void OnFrame() override;
  // Takes the icon of the life just lost; none left does nothing.
  void OnLifeLost(int32_t livesLeft) override;
  void OnScoreChanged(int32_t newScore) override;

 private:
  // What the texts show now, so a text is rebuilt only when its number moved.
  int32_t shown_[4] = {INT32_MIN, INT32_MIN, INT32_MIN, INT32_MIN};
};

}  // namespace nibbo
