#pragma once

#include <vector>

#include "platform/engine.h"
#include "screens/scores/ScoreManager.h"

namespace engine {
class Text;
}

namespace nibbo {

// Renders a top-scores list into the text element on its own object.
class Scores : public engine::Component {
  NB_COMPONENT(Scores)

 public:
  engine::Text* scores_txt = nullptr;
  void UpdateGUIText(const std::vector<ScoreManager::Score>& scoreList);
};

}  // namespace nibbo
