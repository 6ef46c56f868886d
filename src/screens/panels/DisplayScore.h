#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/engine.h"

namespace engine {
class Text;
}

namespace nibbo {

class AdmobManager;

// The score screen between levels: the typed score line, the hat the
// cherries have earned so far, and a notice when the score beats the best.
class DisplayScore : public engine::Component {
  NB_COMPONENT(DisplayScore)

 public:
  engine::Text* ScoreText = nullptr;
  engine::Text* hiscoreText = nullptr;
  std::string story;
  engine::Ref<AdmobManager> AdsManager;
  std::vector<engine::ObjectRef> optionHatFull;
  std::vector<int32_t> HatConfig;
  int32_t HiScore = 0;

  void OnCreate() override;
  void OnStart() override;

 private:
  engine::Seq PlayText();
  engine::Seq DisplayOption(int32_t Hatno);
  void DisplayHiScore();
};

}  // namespace nibbo
