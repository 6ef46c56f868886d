#include "actors/objects/Task.h"

#include "actors/player/PlayerController.h"
#include "game_fixture.h"
#include "platform/sprite.h"
#include "rules/sound/SoundManager.h"

namespace nibbo {
namespace {

class TaskTest : public testing::GameTest {
 protected:
  void SetUp() override {
    GameTest::SetUp();
    Record().AddDots = 10;  // level 1's surcharge: station 1 costs 20 + 10
    StartPlaying();
    BenchGhosts();
    station = Component<Task>("Task Station 1");
    ASSERT_NE(station, nullptr);
    nibbo = e->Find("nibbo");
  }
  // Touches the station with `dots` carried and runs until its sequence is
  // over, counting the bar steps drawn.
  int Pay(Task* t, int dots) {
    Record().NibboDotCount = dots;
    t->OnTriggerContact(*nibbo);
    // The first step is drawn at once; each later one changes the fill.
    fills = {t->TaskLevel->transform.localScale.y};
    for (int i = 0; i < 200; ++i) {
      Ticks(1);
      const float y = t->TaskLevel->transform.localScale.y;
      if (y != fills.back()) fills.push_back(y);
    }
    return static_cast<int>(fills.size());
  }
  Task* station = nullptr;
  engine::GameObject* nibbo = nullptr;
  std::vector<float> fills;
};

TEST_F(TaskTest, PartPaymentFillsTheBarToItsShareAndKeepsTheRest) {
  EXPECT_EQ(station->Usedot, 30);
  EXPECT_EQ(station->tempDots, 30);
  EXPECT_EQ(Pay(station, 12), 20);
  EXPECT_FLOAT_EQ(fills.front(), 0.0f);
  EXPECT_NEAR(fills.back(), 0.38f, 1e-5);
  EXPECT_NEAR(station->j, 0.4f, 1e-5);
  EXPECT_FLOAT_EQ(station->PercentDots, 0.4f);
  EXPECT_EQ(station->Usedot, 18);
  EXPECT_EQ(Record().NibboDotCount, 0);
  EXPECT_FALSE(station->Taskbar->activeSelf());  // hidden a second after the bar stopped
  EXPECT_EQ(station->DotDisplay->text, "18");
  EXPECT_FALSE(station->PlayerFinishTask);
  EXPECT_TRUE(Record().DoTask == false);  // the player's own sequence cleared it

  // Back with 25 dots: the rest is paid at once and the bar runs on to full.
  const int score = Record().score;
  Record().NibboDotCount = 25;
  station->OnTriggerContact(*nibbo);
  EXPECT_EQ(Record().NibboDotCount, 7);
  EXPECT_EQ(station->Usedot, 0);
  EXPECT_TRUE(station->PlayerFinishTask);
  EXPECT_TRUE(station->Taskbar->activeSelf());
  int steps = 1;
  float last = station->TaskLevel->transform.localScale.y;
  while (Record().Taskcount == 0 && steps < 100) {
    Ticks(1);
    const float y = station->TaskLevel->transform.localScale.y;
    if (y != last) {
      ++steps;
      last = y;
    }
  }
  EXPECT_EQ(steps, 31);
  EXPECT_NEAR(last, 0.9999996f, 1e-6);
  EXPECT_EQ(Record().Taskcount, 1);
  EXPECT_EQ(Record().score, score + station->TaskScore);
  EXPECT_EQ(station->DotDisplay->text, "Complete");
  EXPECT_EQ(station->DotDisplay->fontSize, 58);
  EXPECT_TRUE(station->Cherry->activeSelf());
  EXPECT_TRUE(station->GreenSpot->activeSelf());
  EXPECT_TRUE(station->tasklevel->activeSelf());
  EXPECT_FALSE(station->TaskActive->activeSelf());
  EXPECT_EQ(station->j, 1.0f);
  // A finished station takes nothing more.
  Frames(120);
  Record().NibboDotCount = 9;
  Record().taskDone = false;
  station->OnTriggerContact(*nibbo);
  Ticks(60);
  EXPECT_EQ(Record().NibboDotCount, 9);
  EXPECT_EQ(Record().Taskcount, 1);
}

TEST_F(TaskTest, ExactCostFromEmptyTakesFiftyOneSteps) {
  EXPECT_EQ(Pay(station, 30), 51);
  EXPECT_EQ(Record().NibboDotCount, 0);
  EXPECT_EQ(Record().Taskcount, 1);
  EXPECT_NEAR(fills.back(), 0.9999996f, 1e-6);
}

TEST_F(TaskTest, ZeroDotsShowsTheBarAndEndsAtOnce) {
  ASSERT_FALSE(Record().taskDone);
  Record().NibboDotCount = 0;
  station->OnTriggerContact(*nibbo);
  EXPECT_TRUE(Record().DoTask);
  EXPECT_TRUE(station->Taskbar->activeSelf());
  Ticks(120);
  EXPECT_TRUE(station->Taskbar->activeSelf());  // no hiding was scheduled
  EXPECT_EQ(station->Usedot, 30);
}

TEST_F(TaskTest, ASecondStationWaitsForANewDot) {
  Task* other = Component<Task>("Task Station 2");
  Pay(station, 12);
  ASSERT_TRUE(Record().taskDone);
  const int owed = other->Usedot;
  other->OnTriggerContact(*nibbo);  // nothing carried, no dot since
  Ticks(60);
  EXPECT_EQ(other->Usedot, owed);
  EXPECT_FALSE(other->Taskbar->activeSelf());
  // One dot clears the block.
  e->Find("nibbo")->SetPosition({24, 11, 0});
  Component<PlayerController>("nibbo")->_dest = {24, 11};
  Ticks(2);
  ASSERT_FALSE(Record().taskDone);
  ASSERT_EQ(Record().NibboDotCount, 1);
  other->OnTriggerContact(*nibbo);
  EXPECT_EQ(other->Usedot, owed - 1);
}

TEST_F(TaskTest, LeftoverDotsGoStraightToTheNextStation) {
  Task* other = Component<Task>("Task Station 2");
  Pay(station, 35);  // 5 left over
  ASSERT_EQ(Record().NibboDotCount, 5);
  other->OnTriggerContact(*nibbo);
  EXPECT_EQ(other->Usedot, other->tempDots - 5);
  EXPECT_EQ(Record().NibboDotCount, 0);  // handed in as the payment starts
  Ticks(60);
  EXPECT_EQ(Record().NibboDotCount, 0);
}

TEST_F(TaskTest, APaymentTakesItsDotsOnceAndKeepsThoseEatenDuringTheBar) {
  Record().NibboDotCount = 12;
  station->OnTriggerContact(*nibbo);
  EXPECT_EQ(Record().NibboDotCount, 0);
  Ticks(5);
  // Off and on again with nothing new: nothing more is paid.
  station->OnTriggerContact(*nibbo);
  Ticks(5);
  EXPECT_EQ(station->Usedot, 18);
  // Dots eaten while the bar fills stay carried, and the running payment is
  // the only one.
  Record().NibboDotCount = 4;
  Record().taskDone = false;  // as eating a dot leaves it
  station->OnTriggerContact(*nibbo);
  Ticks(120);
  EXPECT_EQ(station->Usedot, 18);
  EXPECT_EQ(Record().NibboDotCount, 4);
  EXPECT_NEAR(station->j, 0.4f, 1e-5);
  // Once it is over, the next visit pays them.
  station->OnTriggerContact(*nibbo);
  EXPECT_EQ(station->Usedot, 14);
  EXPECT_EQ(Record().NibboDotCount, 0);
}

}  // namespace
}  // namespace nibbo
