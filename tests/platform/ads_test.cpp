/*
 * Runs the engine frame by frame and checks which events an ad raises, and in what order. A load
 * request is answered some frames later with loaded or failed; showing a loaded video covers the
 * game and holds its clock until the video ends or is closed. Watch writes the events of one ad
 * into a single list of strings, so a test can compare the whole sequence at once.
 */
#include "platform/ads.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/engine.h"
#include "platform/log.h"

namespace engine {
namespace {

constexpr double kFrame = 1.0 / 60.0;

struct AdsTest : ::testing::Test {
  void SetUp() override { SetLogToStderr(false); }
  // The key goes down after BeginFrame of the first frame and up once that frame has run, so just
  // one frame sees it held.
  void Frames(int n, SDL_Keycode press = SDLK_UNKNOWN) {
    for (int i = 0; i < n; ++i) {
      e.input().BeginFrame();
      if (press != SDLK_UNKNOWN && i == 0) e.input().KeyDown(press);
      e.RunFrame(kFrame);
      if (press != SDLK_UNKNOWN && i == 0) e.input().KeyUp(press);
    }
  }
  // Records every event of `ad` in order.
  void Watch(Ad& ad) {
    // A listener lasts only as long as its Connection, so the fixture has to keep what Connect
    // returns.
    conns.push_back(ad.OnAdLoaded.Connect([this] { events.push_back("loaded"); }));
    failConns.push_back(ad.OnAdFailedToLoad.Connect(
        [this](const std::string& m) { events.push_back("failed: " + m); }));
    conns.push_back(ad.OnAdOpening.Connect([this] { events.push_back("opening"); }));
    conns.push_back(ad.OnAdStarted.Connect([this] { events.push_back("started"); }));
    rewardConns.push_back(
        ad.OnAdRewarded.Connect([this](const AdReward&) { events.push_back("rewarded"); }));
    conns.push_back(ad.OnAdClosed.Connect([this] { events.push_back("closed"); }));
  }
  Engine e;
  std::vector<std::string> events;
  // One vector for each argument type an event can carry. Members are destroyed in reverse order,
  // so the connections go before the list their callbacks write to and before the engine.
  std::vector<AdEvent<>::Connection> conns;
  std::vector<AdEvent<std::string>::Connection> failConns;
  std::vector<AdEvent<AdReward>::Connection> rewardConns;
};

TEST_F(AdsTest, LoadsTakeAWhileAndFailWithAReasonWhenTheyCannotBeFilled) {
  struct Case {
    const char* what;
    bool initialise, enabled;
    std::string because;
    std::string outcome;
  };
  const Case cases[] = {
      {"filled", true, true, "", "loaded"},
      {"not initialised", false, true, "",
       "failed: the ad service was not initialised with an application id"},
      {"turned off", true, false, "",
       "failed: no fill: ads are turned off ([ads] enabled = false)"},
      // The message names what turned them off, not always the config file.
      {"turned off by the environment", true, false, "NIBBO_ADS=0",
       "failed: no fill: ads are turned off (NIBBO_ADS=0)"},
      {"turned off in the file", true, false, "[ads] enabled = false in /tmp/n.toml",
       "failed: no fill: ads are turned off ([ads] enabled = false in /tmp/n.toml)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // A new engine for each case, so that an earlier Initialize cannot make the uninitialised case
    // pass.
    Engine fresh;
    AdService& ads = fresh.ads();
    if (c.initialise) ads.Initialize("pub-0000000000000000~0000000001");
    AdService::Settings s;
    s.enabled = c.enabled;
    s.offBecause = c.because;
    ads.Configure(s);
    Ad* interstitial = ads.CreateInterstitial("pub-0000000000000000/0000000002");
    std::vector<std::string> seen;
    auto a = interstitial->OnAdLoaded.Connect([&] { seen.push_back("loaded"); });
    auto b = interstitial->OnAdFailedToLoad.Connect(
        [&](const std::string& m) { seen.push_back("failed: " + m); });
    ads.LoadAd(*interstitial, AdRequest{});
    fresh.RunFrame(kFrame);
    EXPECT_TRUE(seen.empty());  // never inside the request
    // Two more seconds of frames, long enough for the answer; the comparison below also fails if a
    // second event follows it.
    for (int i = 0; i < 120; ++i) fresh.RunFrame(kFrame);
    EXPECT_EQ(seen, std::vector<std::string>{c.outcome});
    EXPECT_EQ(interstitial->IsLoaded(), c.outcome == "loaded");
  }
}

TEST_F(AdsTest, TheRewardedVideoPlayedToTheEndRewardsThenClosesAndTheGameStandsStill) {
  AdService& ads = e.ads();
  ads.Initialize("pub-0000000000000000~0000000001");
  Ad& video = ads.RewardedVideo();
  Watch(video);
  ads.Show(video);  // not loaded yet: nothing
  EXPECT_TRUE(events.empty());
  ads.LoadRewardedVideo(AdRequest{}, "pub-0000000000000000/0000000004");
  Frames(90);
  ASSERT_TRUE(video.IsLoaded());
  bool timerRan = false;
  // Due after 0.1 s of game time, so it would fire within the 60 frames below if the clock ran on.
  e.RunAfter(0.1, [&timerRan] { timerRan = true; });
  const double t0 = e.Time();
  ads.Show(video);
  // Opening and started are raised inside Show itself, before another frame runs.
  EXPECT_EQ(events, (std::vector<std::string>{"loaded", "opening", "started"}));
  EXPECT_TRUE(ads.Covering());
  Frames(60);
  EXPECT_EQ(e.Time(), t0);  // the game's clock stands still under the card
  EXPECT_FALSE(timerRan);
  // 60 frames are one second, a fifth of a five second video.
  EXPECT_NEAR(ads.VideoProgress(), 0.2, 0.01);
  // With the 60 before, 305 frames or about 5.08 s, just past the end of the video.
  Frames(4 * 60 + 5);
  EXPECT_EQ(events,
            (std::vector<std::string>{"loaded", "opening", "started", "rewarded", "closed"}));
  EXPECT_FALSE(ads.Covering());
  EXPECT_FALSE(video.IsLoaded());  // a shown video is used up
  // Ten frames are about 0.17 s, enough for the timer, which was held up by the video and not
  // dropped.
  Frames(10);
  EXPECT_TRUE(timerRan);
}

TEST_F(AdsTest, ClosingEarlyOnlyClosesAndGoneListenersAreNotCalled) {
  AdService& ads = e.ads();
  ads.Initialize("pub-0000000000000000~0000000001");
  Ad& video = ads.RewardedVideo();
  Watch(video);
  bool staleCalled = false;
  {
    // Connected to the same event as Watch's listener, but its Connection ends with this block,
    // before the video is even loaded.
    auto stale = video.OnAdClosed.Connect([&staleCalled] { staleCalled = true; });
  }  // its owner is gone
  ads.LoadRewardedVideo(AdRequest{}, "pub-0000000000000000/0000000004");
  Frames(90);
  ads.Show(video);
  Frames(30);
  Frames(1, SDLK_ESCAPE);  // the card's close: Escape, back, B or its control
  // Closed half a second in, so no reward comes before the close.
  EXPECT_EQ(events, (std::vector<std::string>{"loaded", "opening", "started", "closed"}));
  EXPECT_FALSE(staleCalled);
  EXPECT_FALSE(ads.Covering());
}

}  // namespace
}  // namespace engine
