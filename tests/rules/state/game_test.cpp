#include "rules/state/Game.h"

#include <gtest/gtest.h>

#include "platform/engine.h"
#include "rules/state/GameRecord.h"

namespace nibbo {
namespace {

TEST(GameState, EachEngineKeepsItsOwnGameUnlessARecordIsPutInPlay) {
  engine::Engine a;
  engine::Engine b;
  EXPECT_EQ(&Game::Of(a), &Game::Of(a));
  EXPECT_NE(&Game::Of(a), &Game::Of(b));
  Game::Of(a).AddScore(10);
  Game::Of(a).AddScore(200);
  EXPECT_EQ(Record(a).score, 210);
  EXPECT_EQ(Record(b).score, 0);
  {
    GameRecord shared;
    UseRecord use(shared);
    Game::Of(b).AddScore(40);
    EXPECT_EQ(&Record(a), &shared);
    EXPECT_EQ(shared.score, 40);
    EXPECT_EQ(&Record(), &shared);
  }
  // Out of the scope each plays on its own again, as it left it.
  EXPECT_EQ(Record(a).score, 210);
  EXPECT_EQ(Record(b).score, 0);
}

}  // namespace
}  // namespace nibbo
