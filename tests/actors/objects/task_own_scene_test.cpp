// A station on a record and a scene of the test's own: no scene list, no
// maze, no settings store.
#include <gtest/gtest.h>

#include <memory>

#include "actors/objects/Task.h"
#include "platform/engine.h"
#include "platform/log.h"
#include "rules/state/GameRecord.h"

namespace nibbo {
namespace {

TEST(TaskOnItsOwn, PaysFromTheRecordItIsGiven) {
  engine::SetLogToStderr(false);
  // The record in play before: one that no rule here may read or write.
  GameRecord outer;
  outer.AddDots = 40;
  outer.NibboDotCount = 70;
  UseRecord before(outer);
  GameRecord record;
  record.AddDots = 10;
  record.NibboDotCount = 35;
  auto use = std::make_unique<UseRecord>(record);

  engine::Engine e;
  engine::GameObject& nibbo = e.CreateObject("nibbo");
  engine::GameObject& station = e.CreateObject("Station");
  engine::GameObject& bar = e.CreateObject("Bar", &station);
  engine::GameObject& fill = e.CreateObject("Fill", &bar);
  auto& task = station.AddComponent<Task>();
  task.Usedot = 20;
  task.TaskScore = 500;
  task.Taskbar = &bar;
  task.TaskLevel = &fill;
  e.RunFrame(0.02);  // start step: the cost takes the record's extra
  ASSERT_EQ(task.Usedot, 30);

  task.OnTriggerContact(nibbo);
  EXPECT_TRUE(record.DoTask);
  EXPECT_EQ(record.NibboDotCount, 5);
  for (int i = 0; i < 60 && record.Taskcount == 0; ++i) e.RunFrame(0.02);
  EXPECT_EQ(record.Taskcount, 1);
  EXPECT_EQ(record.score, 500);
  EXPECT_NEAR(fill.transform.localScale.y, 0.9999996f, 1e-6);
  // Every rule above read and wrote the test's record, and the one before
  // is in play again once the test's goes, as it was.
  use.reset();
  EXPECT_EQ(&Record(), &outer);
  EXPECT_EQ(outer.NibboDotCount, 70);
  EXPECT_EQ(outer.AddDots, 40);
  EXPECT_EQ(outer.Taskcount, 0);
  EXPECT_EQ(outer.score, 0);
  EXPECT_FALSE(outer.DoTask);
}

}  // namespace
}  // namespace nibbo
