#include "game_fixture.h"
#include "platform/ads.h"
#include "platform/ui.h"
#include "rules/state/GameRecord.h"
#include "screens/ads/AdmobManager.h"
#include "screens/ads/Ads_Hide.h"
#include "screens/panels/ContinueManage.h"

namespace nibbo {
namespace {

class ContinueTest : public testing::GameTest {
 protected:
  void SetUp() override {
    GameTest::SetUp();
    record.Level = 4;
    record.Cherry = 6;
    record.Optionhat = 2;
    record.score = 1234;
    record.lives = 0;
    Load("Continue");
    screen = Component<ContinueManage>("Continue Manager");
    ads = Component<AdmobManager>("Ads Manager");
    ASSERT_NE(screen, nullptr);
  }
  engine::Text* Countdown() const { return screen->CountDown; }
  // Frames of `dt` seconds, collecting each new countdown digit.
  std::vector<std::string> Digits(int frames, double dt) {
    std::vector<std::string> seen;
    for (int i = 0; i < frames; ++i) {
      e->input().BeginFrame();
      e->RunFrame(dt);
      if (Countdown()->enabled && (seen.empty() || seen.back() != Countdown()->text) &&
          Countdown()->text != "9")
        seen.push_back(Countdown()->text);
    }
    return seen;
  }
  bool Click(const std::string& name) {
    std::string error;
    return e->ui().Click(name, error);
  }
  ContinueManage* screen = nullptr;
  AdmobManager* ads = nullptr;
};

TEST_F(ContinueTest, TheOfferCountsEightToOneThenGameOverThenTheMenu) {
  std::vector<std::string> digits = Digits(1, kFrame);
  EXPECT_EQ(record.lives, 3);  // prepared for a continued game
  EXPECT_EQ(record.score, 0);
  EXPECT_EQ(record.Level, 4);
  for (const std::string& d : Digits(9 * 60 + 4, kFrame)) digits.push_back(d);
  EXPECT_EQ(digits, (std::vector<std::string>{"8", "7", "6", "5", "4", "3", "2", "1"}));
  EXPECT_TRUE(screen->GameoverText->enabled);
  EXPECT_FALSE(Countdown()->enabled);
  EXPECT_FALSE(screen->continueButton->enabled);
  EXPECT_FALSE(screen->Continue->activeSelf());
  EXPECT_TRUE(screen->GameOverSound->activeSelf());
  EXPECT_EQ(record.Level, 0);
  EXPECT_EQ(record.Cherry, 0);
  EXPECT_EQ(record.Optionhat, 16);
  Frames(6 * 60);
  EXPECT_EQ(e->ActiveSceneName(), "menu");
}

// Each new digit of the countdown comes with one tick of the "FinishTask"
// sound, on the frame it shows, and the ticks stop with the offer.
TEST_F(ContinueTest, EveryDigitOfTheCountdownTicks) {
  // Without a device every sound counts as played at once, however many
  // the test starts within a moment of real time.
  engine::GetAudio().Close();
  engine::GetAudio().OpenSilent();
  const std::string kTick = "FinishTask";
  uint64_t ticks = engine::GetAudio().PlayCount(kTick);
  std::string shown = Countdown()->text;
  int digits = 0;
  for (int frame = 0; frame < 12 * 60; ++frame) {
    Frames(1);
    const uint64_t now = engine::GetAudio().PlayCount(kTick);
    const bool changed = Countdown()->enabled && Countdown()->text != shown;
    if (changed) ++digits;
    EXPECT_EQ(now - ticks, changed ? 1u : 0u) << "frame " << frame << ", " << Countdown()->text;
    ticks = now;
    shown = Countdown()->text;
  }
  EXPECT_EQ(digits, 8);
  engine::GetAudio().Close();
  engine::GetAudio().Open();
}

TEST_F(ContinueTest, ALongFrameShowsOneDigitAndDigitsRoundToTheNearest) {
  // 7.98 seconds left shows 8, the nearest whole number.
  EXPECT_EQ(Digits(1, 1.02), std::vector<std::string>{"8"});
  // 2.5 s in one frame: one digit on that tick (6.5 shows 7), the next on
  // the next tick.
  Load("Continue");
  screen = Component<ContinueManage>("Continue Manager");
  EXPECT_EQ(Digits(1, 2.5), std::vector<std::string>{"7"});
  EXPECT_EQ(Digits(1, 0.02), std::vector<std::string>{"6"});
}

TEST_F(ContinueTest, TheWatchedVideoContinuesAtTheSameLevelWithThreeLives) {
  Frames(90);  // the video loads
  ASSERT_TRUE(ads->rewardBasedVideo->IsLoaded());
  ASSERT_TRUE(Click("Watch Button"));
  Frames(2);
  EXPECT_TRUE(e->ads().Covering());
  Frames(5 * 60 + 10);
  EXPECT_TRUE(Logged("HandleRewardBasedVideoClosed event received"));
  EXPECT_EQ(e->ActiveSceneName(), "Skelvar_maze");
  EXPECT_EQ(record.lives, 3);
  EXPECT_EQ(record.score, 0);
  EXPECT_EQ(record.Level, 4);
  EXPECT_EQ(record.Cherry, 6);
}

// The card stops the screen's clock, so the offer cannot run out under it;
// a video shown after the nine seconds (only a binding could) starts a new
// game's level.
TEST_F(ContinueTest, ARewardAfterTheNineSecondsStartsAtLevelZero) {
  Frames(9 * 60 + 20);
  ASSERT_TRUE(screen->GameoverText->enabled);
  ads->ShowrewardVideoAds();
  Frames(5 * 60 + 10);
  EXPECT_EQ(e->ActiveSceneName(), "Skelvar_maze");
  EXPECT_EQ(record.Level, 0);
  EXPECT_EQ(record.Cherry, 0);
  EXPECT_EQ(record.Optionhat, 16);
  EXPECT_EQ(record.lives, 3);
}

TEST_F(ContinueTest, AVideoClosedEarlyEndsTheOfferAndAFailedLoadOffersNothing) {
  Frames(90);
  ASSERT_TRUE(Click("Watch Button"));
  Frames(30);
  PressKey(SDLK_ESCAPE);
  EXPECT_EQ(e->ActiveSceneName(), "Continue");
  EXPECT_FALSE(ads->Continue_panel->activeSelf());
  EXPECT_TRUE(screen->GameoverText->enabled);
  EXPECT_FALSE(Countdown()->enabled);
  EXPECT_EQ(CountLogged("HandleRewardBasedVideoClosed event received"), 1);

  // With the ads off the offer is a plain continue, without a card; the
  // log says what turned the ads off.
  engine::AdService::Settings off;
  off.enabled = false;
  off.offBecause = "NIBBO_ADS=0";
  e->ads().Configure(off);
  Load("Continue");
  Frames(90);
  EXPECT_TRUE(Logged(
      "HandleRewardBasedVideoFailedToLoad event received with message: no fill: ads are turned "
      "off (NIBBO_ADS=0)"));
  EXPECT_EQ(e->FindAny("Watch Button Label")->GetComponent<engine::Text>()->text, "Continue");
  EXPECT_EQ(e->FindAny("Watch Note"), nullptr);
  ASSERT_TRUE(Click("Watch Button"));
  Frames(2);
  EXPECT_FALSE(e->ads().Covering());
  Frames(60);
  EXPECT_EQ(e->ActiveSceneName(), "Skelvar_maze");
  EXPECT_EQ(record.lives, 3);
  EXPECT_EQ(record.Level, 4);
}

TEST_F(ContinueTest, AManagerAttachesItsHandlersOnceAndLeavesNoAdBehind) {
  ads->Requestrewardbasevideo();  // a second request on the same manager
  ads->RequestBanner();
  ads->RequestBanner();  // replaces (and destroys) the first
  ads->RequestInterstitial();
  EXPECT_EQ(e->ads().LiveAdCount(), 2u);
  EXPECT_EQ(e->ads().RewardedVideo().OnAdClosed.ListenerCount(), 1u);
  // The scene goes: so do its manager's handlers and ads.
  Load("menu");
  EXPECT_EQ(e->ads().LiveAdCount(), 0u);
  EXPECT_EQ(e->ads().RewardedVideo().OnAdClosed.ListenerCount(), 0u);
}

TEST_F(ContinueTest, TheManagersContinueLoadsTheMazeAfterItsTransitionEvenWithNothingSet) {
  ads->Continue_panel = {};
  ads->continueTR = {};
  ads->H_Continue();
  Frames(18);  // 0.3 s
  EXPECT_EQ(e->ActiveSceneName(), "Continue");
  Frames(3);
  EXPECT_EQ(e->ActiveSceneName(), "Skelvar_maze");
}

TEST(AdsHide, LeavesItsManagersBannerDestroyed) {
  engine::SetLogToStderr(false);
  engine::Engine e;
  auto& manager = e.CreateObject("Ads").AddComponent<AdmobManager>();
  auto& hide = e.CreateObject("Hide").AddComponent<Ads_Hide>();
  hide.AdsManager = &manager;
  e.RunFrame(1.0 / 60.0);
  EXPECT_EQ(manager.bannerView, nullptr);
  EXPECT_EQ(e.ads().LiveAdCount(), 0u);
  EXPECT_TRUE(e.ads().Initialized());  // the start step only initialised
}

}  // namespace
}  // namespace nibbo
