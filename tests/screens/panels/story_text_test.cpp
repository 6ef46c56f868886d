#include "game_fixture.h"
#include "platform/prefs.h"
#include "platform/ui.h"
#include "rules/state/GameRecord.h"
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

}  // namespace
}  // namespace nibbo
