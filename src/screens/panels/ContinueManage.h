#pragma once

#include "platform/engine.h"

namespace engine {
class Text;
class Button;
}  // namespace engine

namespace nibbo {

class AdmobManager;

// The screen after the last life: a continue offer for a rewarded video,
// counted down from nine seconds, then a plain game-over screen; the menu
// comes back fifteen seconds after arrival.
class ContinueManage : public engine::Component {
  NB_COMPONENT(ContinueManage)

 public:
  engine::Text* CountDown = nullptr;
  engine::Text* GameoverText = nullptr;
  engine::Button* continueButton = nullptr;
  engine::ObjectRef Continue;
  engine::ObjectRef GameOverSound;
  float timeLeft = 9.0f;
  float timeTomenu = 15.0f;
  float _temp = 9.0f;
  engine::Ref<AdmobManager> AdsManager;

  void OnStart() override;
  void OnFrame() override;
  void Gameover();
};

}  // namespace nibbo
