#pragma once

#include <string>
#include <vector>

#include "platform/engine.h"

namespace engine {
class Text;
}

namespace nibbo {

class AdmobManager;

// Types its own text element's text out again, a character every 0.125 s,
// each with a key strike.
class TextTyping : public engine::Component {
  NB_COMPONENT(TextTyping)

 public:
  engine::Text* txt = nullptr;
  std::string story;

  void OnCreate() override;

 private:
  engine::Seq PlayText();
};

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

// How long each character of typed text waits, in seconds of game time.
inline constexpr double kTypingInterval = 0.125;

}  // namespace nibbo
