/*
 * Runs the player's timed sequences and its kill scoring inside a whole game, by setting fields of
 * the shared Record() or calling the game manager and then letting ticks pass. The sequences
 * answer through the same record, so a test waits for gameState or DoTask to change and then
 * checks positions, objects and stored values. Each test starts in play with the ghosts benched.
 */
#include "actors/player/PlayerController.h"
#include "game_fixture.h"
#include "platform/animator.h"
#include "platform/prefs.h"
#include "platform/sprite.h"
#include "rules/state/Game.h"

namespace nibbo {
namespace {

using GS = GameState;

class SequenceTest : public testing::GameTest {
 protected:
  void SetUp() override {
    GameTest::SetUp();
    StartPlaying();
    BenchGhosts();
    // This points into the scene that is loaded now. A test that changes scene has to fetch it
    // again before using it.
    player = Component<PlayerController>("nibbo");
  }
  int Popups(const std::string& text) const {
    int n = 0;
    // The bool adds 0 or 1 per object. Popups of earlier kills are counted too if they are still
    // around, so callers compare with a count taken before.
    e->ForEachObject([&](engine::GameObject& o) { n += o.name == "Score Popup " + text; });
    return n;
  }
  PlayerController* player = nullptr;
};

TEST_F(SequenceTest, KillStreakPaysDoublingPointsUpToItsCap) {
  struct Step {
    int points;
    const char* popup;
  };
  int score = 0;
  // The running total goes 200, 600, 1400, 3000, 4600: the fifth kill pays 1600 again instead of
  // 3200.
  for (const Step& s : {Step{200, "200"}, Step{400, "400"}, Step{800, "800"}, Step{1600, "1600"},
                        Step{1600, "1600"}}) {
    const int before = Popups(s.popup);
    player->UpdateScore();
    score += s.points;
    EXPECT_EQ(Record().score, score);
    EXPECT_EQ(Popups(s.popup), before + 1) << s.popup;
  }
  // Five kills, yet the streak stands at 4, the step that pays 1600.
  EXPECT_EQ(Record().killstreak, 4);
  // A scare that ends between two kills starts the streak again.
  Game::Of(*e).gameManager->CalmGhosts();
  player->UpdateScore();
  EXPECT_EQ(Record().score, score + 200);
}

TEST_F(SequenceTest, AttackHoldsEveryoneForHalfASecond) {
  Record().gameState = GS::Attack;
  const double t0 = e->Time();
  ASSERT_TRUE(RunUntil([] { return Record().gameState == GS::Game; }, 120));
  // Half a second plus one 0.02 s tick, give or take 0.03: anything from 0.49 to 0.55 s passes.
  EXPECT_NEAR(e->Time() - t0, 0.5 + 0.02, 0.03);
}

TEST_F(SequenceTest, ACatchRightAfterAnEatIsNotUndoneByTheLateAttackSequences) {
  Record().gameState = GS::Attack;
  ASSERT_TRUE(RunUntil([] { return Record().gameState == GS::Game; }, 120));
  // The copies started on the later ticks of the attack are still pending.
  Game::Of(*e).gameManager->LoseLife();
  // Nobody moves again until the death has run and reset the board.
  for (int i = 0; i < 100 && Record().gameState != GS::Init; ++i) {
    Ticks(1);
    ASSERT_NE(Record().gameState, GS::Game) << "tick " << i;
  }
  EXPECT_EQ(Record().lives, 2);
  EXPECT_EQ(Record().gameState, GS::Init);
  EXPECT_EQ(e->Find("nibbo")->Position(), engine::Vec3(25, 11, 0));
}

TEST_F(SequenceTest, DeathWithLivesLeftResetsTheBoard) {
  engine::GameObject* hat = player->OptionHat.Get();
  const engine::Vec3 hatAt = hat->Position();
  // Away from the start tile, so that the reset to (25, 11) can be seen. The destination moves
  // along, or the Nibbo would still have a way to go.
  e->Find("nibbo")->SetPosition({30, 11, 0});
  player->_dest = {30, 11};
  Game::Of(*e).gameManager->LoseLife();
  EXPECT_EQ(Record().lives, 2);
  Ticks(2);
  EXPECT_TRUE(player->_deadPlaying);
  EXPECT_TRUE(player->NibboAnim->GetBool("Die"));
  EXPECT_NE(hat->Position(), hatAt);
  Frames(61);
  EXPECT_FALSE(player->_deadPlaying);
  EXPECT_FALSE(player->NibboAnim->GetBool("Die"));
  EXPECT_EQ(Record().gameState, GS::Init);  // the ready screen is up again
  EXPECT_EQ(e->Find("nibbo")->Position(), engine::Vec3(25, 11, 0));
  EXPECT_EQ(player->OptionHat->Position(), engine::Vec3(25, 11.75f, 0));
}

TEST_F(SequenceTest, LastDeathRecordsTheScoreAndWritesTheBestOnlyWhenBeaten) {
  struct Case {
    int score;
    int stored;  // -1: nothing stored yet
    int expectStored;
    int expectRecordBest;
  };
  // In order: a beaten best is overwritten; an equal one is not, and the record's HighScore keeps
  // the 0 set below; any score above zero beats an empty store; a score of zero leaves the store
  // without a key.
  for (const Case& c : {Case{1234, 1000, 1234, 1234}, Case{1234, 1234, 1234, 0},
                        Case{50, -1, 50, 50}, Case{0, -1, -1, 0}}) {
    SCOPED_TRACE(c.score);
    // Each case ends on the Continue scene, so every case after the first has to start the maze
    // again.
    if (e->ActiveSceneName() != "Skelvar_maze") {
      Record().Level = 0;
      StartPlaying();
      BenchGhosts();
      player = Component<PlayerController>("nibbo");
    }
    e->prefs().DeleteAll();
    if (c.stored >= 0) e->prefs().SetInt("HighScore", c.stored);
    Record().HighScore = 0;
    Record().score = c.score;
    // With one life left, the next loss is the last death.
    Record().lives = 1;
    Game::Of(*e).gameManager->LoseLife();
    ASSERT_TRUE(RunUntil([this] { return e->ActiveSceneName() == "Continue"; }, 200));
    EXPECT_EQ(Record().lastScore, c.score);
    EXPECT_EQ(Record().HighScore, c.expectRecordBest);
    // Asking for the key tells an empty store from a stored 0.
    EXPECT_EQ(e->prefs().HasKey("HighScore"), c.expectStored >= 0);
    if (c.expectStored >= 0) {
      EXPECT_EQ(e->prefs().GetInt("HighScore"), c.expectStored);
    }
  }
}

TEST_F(SequenceTest, TaskSequenceShowsTheHandTheWayThePlayerFaces) {
  e->Find("nibbo")->SetPosition({30, 11, 0});
  player->_dest = {29, 11};  // facing left
  // Set by hand here; in play a station's contact sets it.
  Record().DoTask = true;
  Ticks(1);
  EXPECT_TRUE(player->TaskHand_Left->activeSelf());
  EXPECT_FALSE(player->TaskHand_Right->activeSelf());
  Ticks(10);
  EXPECT_EQ(e->Find("nibbo")->Position(), engine::Vec3(30, 11, 0));  // it does not move
  ASSERT_TRUE(RunUntil([] { return !Record().DoTask; }, 60));
  EXPECT_FALSE(player->TaskHand_Left->activeSelf());
}

TEST_F(SequenceTest, HatsShowAndFlipWithTheHeading) {
  Ticks(5);
  for (auto& h : player->HatOption) EXPECT_FALSE(h->activeSelf());  // 16: no hat
  // The number is an index into HatOption, so 0 shows the first hat.
  Record().Optionhat = 0;
  e->input().KeyDown(SDLK_LEFT);
  Ticks(5);
  engine::GameObject* hat = player->HatOption[0].Get();
  EXPECT_TRUE(hat->activeSelf());
  EXPECT_TRUE(hat->GetComponent<engine::SpriteRenderer>()->flipX);
  e->input().KeyUp(SDLK_LEFT);
  e->input().KeyDown(SDLK_RIGHT);
  // A tile takes eight moves at 0.14 a tick, so twenty ticks are enough to finish the one begun to
  // the left and head back.
  Ticks(20);
  EXPECT_FALSE(hat->GetComponent<engine::SpriteRenderer>()->flipX);
  for (size_t i = 1; i < player->HatOption.size(); ++i)
    EXPECT_FALSE(player->HatOption[i]->activeSelf());
}

}  // namespace
}  // namespace nibbo
