#include "screens/panels/TextTyping.h"

#include <fmt/format.h>

#include "platform/log.h"
#include "platform/prefs.h"
#include "platform/ui.h"
#include "rules/sound/SoundManager.h"
#include "rules/state/Game.h"
#include "rules/state/GameRecord.h"
#include "rules/state/Names.h"
#include "screens/ads/AdmobManager.h"

namespace nibbo {

namespace {

// Appends `text` to `target` a character at a time, each with a key strike.
// Each step appends to whatever the element holds then, as the screen may
// change it meanwhile. The characters are due at fixed times from the start,
// not a wait after the frame that showed the one before: waits end on whole
// frames, and that rounding would otherwise add up to a slower pace at most
// frame rates. A frame longer than the interval shows what it owes at once.
engine::Seq TypeInto(engine::Engine& game, engine::Text* target, std::string text) {
  if (target == nullptr || text.empty()) co_return;
  double due = game.Time();
  size_t typed = 0;
  target->text += text[typed++];
  // The first character comes with the scene, whose sound manager starts
  // only with its first frame: the strike waits for that frame.
  co_await engine::NextFrame{};
  SoundManager::PlaySound(game, names::kTyping);
  const auto dueNow = [&] { return game.Time() >= due; };
  while (typed < text.size()) {
    due += kTypingInterval;
    co_await engine::WaitUntil{dueNow};
    target->text += text[typed++];
    while (typed < text.size() && game.Time() >= due + kTypingInterval) {
      due += kTypingInterval;
      target->text += text[typed++];
    }
    SoundManager::PlaySound(game, names::kTyping);
  }
  due += kTypingInterval;
  co_await engine::WaitUntil{dueNow};
}

}  // namespace

void TextTyping::OnCreate() {
  txt = gameObject().GetComponent<engine::Text>();
  if (txt == nullptr) return;
  story = txt->text;
  txt->text.clear();
  StartSequence(PlayText());
}

engine::Seq TextTyping::PlayText() {
  return TypeInto(engine(), txt, story);
}

void DisplayScore::OnCreate() {
  if (ScoreText != nullptr) {
    ScoreText->text = fmt::format("  SCORE : {} . . .", Record(engine()).score);
    story = ScoreText->text;
    ScoreText->text.clear();
  }
  StartSequence(PlayText());
  HiScore = engine().HasPrefs() ? engine().prefs().GetInt("HighScore", 0) : 0;
}

void DisplayScore::OnStart() {
  if (AdmobManager* ads = AdsManager.Get()) ads->RequestInterstitial();
  GameRecord& r = Record(engine());
  const int32_t C = r.Cherry;
  const auto N = static_cast<int32_t>(HatConfig.size());
  auto choose = [this, &r](int32_t hat) {
    r.Optionhat = hat;
    engine::Log(fmt::format("optionHatno = {}", r.Optionhat));
    StartSequence(DisplayOption(r.Optionhat));
  };
  if (N > 0 && C >= HatConfig[static_cast<size_t>(N - 1)]) {
    choose(N - 1);
  } else {
    for (int32_t i = 0; i + 1 < N; ++i) {
      const auto at = static_cast<size_t>(i);
      if (HatConfig[at] <= C && C < HatConfig[at + 1]) choose(i);
    }
  }
  if (r.score > HiScore) {
    engine::Log(fmt::format("Hiscore = {}", HiScore));
    RunAfter(2.3, [this] { DisplayHiScore(); });
  }
}

engine::Seq DisplayScore::PlayText() {
  return TypeInto(engine(), ScoreText, story);
}

engine::Seq DisplayScore::DisplayOption(int32_t Hatno) {
  co_await engine::Seconds{2.5};
  if (Hatno >= 0 && static_cast<size_t>(Hatno) < optionHatFull.size())
    if (engine::GameObject* hat = optionHatFull[static_cast<size_t>(Hatno)].Get())
      hat->SetActive(true);
}

void DisplayScore::DisplayHiScore() {
  if (hiscoreText != nullptr) hiscoreText->enabled = true;
}

}  // namespace nibbo
