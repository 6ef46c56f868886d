#include "screens/panels/ContinueManage.h"

#include <fmt/format.h>

#include <cmath>

#include "platform/ui.h"
#include "rules/sound/SoundManager.h"
#include "rules/state/Game.h"
#include "rules/state/GameManager.h"
#include "rules/state/Names.h"
#include "rules/tuning/Tuning.h"
#include "screens/ads/AdmobManager.h"

namespace nibbo {

void ContinueManage::OnStart() {
  // A continued game resumes at its level with three lives and no score.
  GameRecord& r = Record(engine());
  r.lives = tuning::kStartLives;
  r.NibboDotCount = 0;
  r.score = 0;
  r.Taskcount = 0;
  if (AdmobManager* ads = AdsManager.Get()) ads->Requestrewardbasevideo();
}

void ContinueManage::OnFrame() {
  const auto dt = static_cast<float>(engine().clock().deltaTime);
  timeLeft -= dt;
  timeTomenu -= dt;
  if (timeTomenu < 0.0f) engine().LoadScene(names::kMenuScene);
  if (timeLeft < 0.0f) {
    Gameover();
    return;
  }
  if (_temp - timeLeft >= 1.0f) {
    // The nearest whole number, halves away from zero: 7.98 shows 8.
    if (CountDown != nullptr) CountDown->text = fmt::format("{}", std::lround(timeLeft));
    SoundManager::PlaySound(engine(), names::kFinishTask);
    _temp -= 1.0f;
  }
}

void ContinueManage::Gameover() {
  if (engine::GameObject* offer = Continue.Get()) offer->SetActive(false);
  if (CountDown != nullptr) CountDown->enabled = false;
  if (continueButton != nullptr) continueButton->enabled = false;
  // Its sound plays as it becomes active, so only the first call is heard.
  if (engine::GameObject* sound = GameOverSound.Get()) sound->SetActive(true);
  if (GameoverText != nullptr) GameoverText->enabled = true;
  // The offer is over: a reward from now on, or Play from the menu, starts
  // a new game. `lastScore` keeps the final score for the title screen.
  GameManager::NewGame(engine());
}

}  // namespace nibbo
