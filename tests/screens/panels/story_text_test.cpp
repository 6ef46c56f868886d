#include <cmath>

#include "game_fixture.h"
#include "platform/prefs.h"
#include "platform/ui.h"
#include "rules/state/GameRecord.h"
#include "screens/panels/DisplayScore.h"
#include "screens/panels/TextTyping.h"

namespace nibbo {
namespace {

// The score screen on a scene of the test's own.
class StoryTest : public testing::GameTest {
 protected:
  DisplayScore& Board(std::vector<int32_t> thresholds) {
    engine::GameObject& o = e->CreateObject("Board");
    auto& board = o.AddComponent<DisplayScore>();
    board.ScoreText = &engine::AddText(o, "Score", {0, 0, 400, 40}, "", 20, {});
    board.hiscoreText = &engine::AddText(o, "Best", {0, 40, 400, 40}, "NEW BEST", 20, {});
    board.hiscoreText->enabled = false;
    for (size_t i = 0; i < thresholds.size(); ++i) {
      engine::GameObject& hat = e->CreateObject("Hat " + std::to_string(i));
      hat.SetActive(false);
      board.optionHatFull.push_back(&hat);
    }
    board.HatConfig = std::move(thresholds);
    board.OnCreate();  // as the scene load would, once its fields are set
    return board;
  }
  // Seconds of game time until `done` holds, in frames of 1/64 s, which
  // add up exactly to the 1/8 s steps of the typing.
  template <class F>
  double SecondsUntil(F done) {
    const double t0 = e->Time();
    for (int i = 0; i < 2000 && !done(); ++i) {
      e->input().BeginFrame();
      e->RunFrame(1.0 / 64.0);
    }
    return e->Time() - t0;
  }
};

TEST_F(StoryTest, TheScoreLineTypesEightCharactersASecond) {
  for (int score : {0, -40}) {
    SCOPED_TRACE(score);
    record.score = score;
    DisplayScore& board = Board({1});
    const std::string line = score == 0 ? "  SCORE : 0 . . ." : "  SCORE : -40 . . .";
    EXPECT_EQ(board.story, line);
    EXPECT_EQ(board.ScoreText->text, line.substr(0, 1));  // the first at once
    const double took = SecondsUntil([&] { return board.ScoreText->text == line; });
    EXPECT_DOUBLE_EQ(took, 0.125 * static_cast<double>(line.size() - 1));
    e->Destroy(board.gameObject());
    Ticks(1);
  }
}

TEST_F(StoryTest, CherriesChooseTheHatByThresholds) {
  struct Case {
    std::vector<int32_t> thresholds;
    int cherries;
    int hat;  // -1: none chosen, Optionhat kept
  };
  const Case cases[] = {{{0, 5, 10}, 4, 0},  {{0, 5, 10}, 5, 1},  {{0, 5, 10}, 9, 1},
                        {{0, 5, 10}, 10, 2}, {{0, 5, 10}, 30, 2}, {{3, 5, 10}, 2, -1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.cherries);
    record.Cherry = c.cherries;
    record.Optionhat = 7;
    DisplayScore& board = Board(c.thresholds);
    Ticks(1);  // the start step
    EXPECT_EQ(record.Optionhat, c.hat < 0 ? 7 : c.hat);
    Frames(2 * 60 + 20);  // 2.35 s: not yet
    for (auto& h : board.optionHatFull) EXPECT_FALSE(h->activeSelf());
    Frames(12);  // past 2.5 s
    for (size_t i = 0; i < board.optionHatFull.size(); ++i)
      EXPECT_EQ(board.optionHatFull[i]->activeSelf(), static_cast<int>(i) == c.hat) << i;
    e->Destroy(board.gameObject());
    for (auto& h : board.optionHatFull) e->Destroy(*h.Get());
    Ticks(1);
  }
}

TEST_F(StoryTest, TheBestScoreNoticeComesAt2Point3SecondsOnlyForABetterScore) {
  e->prefs().SetInt("HighScore", 500);
  for (int score : {500, 501}) {
    SCOPED_TRACE(score);
    record.score = score;
    DisplayScore& board = Board({1});
    Ticks(1);
    Frames(2 * 60 + 10);  // 2.18 s
    EXPECT_FALSE(board.hiscoreText->enabled);
    Frames(12);  // 2.38 s
    EXPECT_EQ(board.hiscoreText->enabled, score > 500);
    EXPECT_EQ(Logged("Hiscore = 500"), score > 500);
    e->Destroy(board.gameObject());
    Ticks(1);
  }
}

TEST_F(StoryTest, TextTypingTypesWhatTheSceneGaveIt) {
  engine::GameObject& o = e->CreateObject("Line");
  engine::Text& text = engine::AddText(o, "Line Text", {0, 0, 400, 40}, "", 20, {});
  text.text = "Go!";
  auto& typing = text.gameObject().AddComponent<TextTyping>();
  typing.OnCreate();
  EXPECT_EQ(typing.story, "Go!");
  EXPECT_EQ(text.text, "G");
  EXPECT_DOUBLE_EQ(SecondsUntil([&] { return text.text == "Go!"; }), 0.25);
}

// The line keeps its pace at any frame rate: after t seconds it shows
// 1 + t / 0.125 characters (whole ones), a long frame catching up at once.
TEST_F(StoryTest, TextTypingKeepsEightCharactersASecondAtAnyFrameRate) {
  const std::string line = "Air lock cycled. The crew owes you one.";
  for (double dt : {1.0 / 30.0, 1.0 / 60.0, 1.0 / 75.0, 1.0 / 144.0, 0.3}) {
    SCOPED_TRACE(dt);
    engine::GameObject& o = e->CreateObject("Line");
    engine::Text& text = engine::AddText(o, "Line Text", {0, 0, 400, 40}, line, 20, {});
    text.gameObject().AddComponent<TextTyping>().OnCreate();
    ASSERT_EQ(text.text, line.substr(0, 1));
    const double t0 = e->Time();
    while (text.text.size() < line.size() && e->Time() - t0 < 10.0) {
      e->input().BeginFrame();
      e->RunFrame(dt);
      const double t = e->Time() - t0;
      // Either side of a character's due time by a rounding error.
      const auto fewest = static_cast<size_t>(std::floor((t - 1e-9) / kTypingInterval)) + 1;
      const auto most = static_cast<size_t>(std::floor((t + 1e-9) / kTypingInterval)) + 1;
      ASSERT_GE(text.text.size(), std::min(fewest, line.size())) << "at " << t << " s";
      ASSERT_LE(text.text.size(), std::min(most, line.size())) << "at " << t << " s";
    }
    EXPECT_EQ(text.text, line);
    e->Destroy(o);
    Ticks(1);
  }
}

// The space scene between levels, as the air lock loads it.
class SpaceTest : public StoryTest {
 protected:
  void SetUp() override {
    StoryTest::SetUp();
    // Without a device every sound counts as played at once, however many
    // the test starts within a moment of real time.
    engine::GetAudio().Close();
    engine::GetAudio().OpenSilent();
    record.Level = 2;
  }
  void TearDown() override {
    engine::GetAudio().Close();
    engine::GetAudio().Open();
    StoryTest::TearDown();
  }
  void Step() {
    e->input().BeginFrame();
    e->RunFrame(1.0 / 64.0);
  }
  std::string Shown(const char* object) const {
    const auto* text = Component<engine::Text>(object);
    return text != nullptr ? text->text : std::string("(no ") + object + ")";
  }
  static uint64_t Strikes() { return engine::GetAudio().PlayCount("Typing"); }
};

TEST_F(SpaceTest, EveryTypedCharacterStrikesAKey) {
  const uint64_t before = Strikes();
  Load("space");
  const auto* typing = Component<TextTyping>("Space Story");
  ASSERT_NE(typing, nullptr);
  const std::string story = typing->story;
  ASSERT_FALSE(story.empty());
  const std::string score = "  SCORE : 0 . . .";
  // Both lines show their first characters with the scene, and strike them
  // on its first frame, once its sound manager plays.
  EXPECT_EQ(Shown("Space Story"), story.substr(0, 1));
  Step();
  EXPECT_EQ(Strikes() - before, 2u);
  // One strike each time a line gains a character (one at a time, at 64
  // frames a second), and none once both are typed: the longest story line
  // takes five seconds, the scene stays seven.
  uint64_t strikes = Strikes();
  size_t storyShown = 1;
  size_t scoreShown = 1;
  for (int frame = 0; frame < 6 * 64; ++frame) {
    Step();
    const size_t gained =
        (Shown("Space Story").size() - storyShown) + (Shown("Space Score").size() - scoreShown);
    storyShown = Shown("Space Story").size();
    scoreShown = Shown("Space Score").size();
    EXPECT_EQ(Strikes() - strikes, gained) << "frame " << frame;
    strikes = Strikes();
  }
  EXPECT_EQ(Shown("Space Story"), story);
  EXPECT_EQ(Shown("Space Score"), score);
  EXPECT_EQ(Strikes() - before, story.size() + score.size());
}

TEST_F(SpaceTest, TheNextLevelStartsSevenSecondsIn) {
  Load("space");
  std::vector<std::string> countdown;
  int frames = 0;
  for (; frames < 20 * 64 && e->ActiveSceneName() == "space"; ++frames) {
    const std::string shown = Shown("Space Countdown");
    if (countdown.empty() || countdown.back() != shown) countdown.push_back(shown);
    Step();
  }
  EXPECT_EQ(e->ActiveSceneName(), "Skelvar_maze");
  // Seven seconds of 1/64 s frames.
  EXPECT_EQ(frames, 7 * 64);
  EXPECT_EQ(record.Level, 3);
  EXPECT_EQ(countdown,
            (std::vector<std::string>{"", "Next level in 7", "Next level in 6", "Next level in 5",
                                      "Next level in 4", "Next level in 3", "Next level in 2",
                                      "Next level in 1"}));
}

}  // namespace
}  // namespace nibbo
