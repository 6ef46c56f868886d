/*
 * Runs the score screen in two steps: creation formats the score line and starts typing it out,
 * then the start step picks a hat from the cherry count and compares the score with the stored
 * best. The hat and the notice are both delayed, so the typing gets a head start.
 */
#include "screens/panels/DisplayScore.h"

#include <fmt/format.h>

#include "platform/log.h"
#include "platform/prefs.h"
#include "platform/ui.h"
#include "rules/state/Game.h"
#include "rules/state/GameRecord.h"
#include "screens/ads/AdmobManager.h"
#include "screens/panels/TextTyping.h"

namespace nibbo {

void DisplayScore::OnCreate() {
  if (ScoreText != nullptr) {
    ScoreText->text = fmt::format("  SCORE : {} . . .", Record(engine()).score);
    story = ScoreText->text;
    // TypeInto appends to what the element holds, so without this the line would show twice.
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
  // Expects ascending thresholds. With 0, 10 and 20, a count of 12 picks hat 1 and 25 picks hat 2;
  // a count below the first picks none.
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
