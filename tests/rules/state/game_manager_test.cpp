/*
 * Checks the rules the game manager applies when a scene loads, a scare runs, a life is lost, the
 * movers are put back or a game ends. A test starts the maze, writes the state it needs straight
 * into the shared Record(), then sets off a rule by a scene load, a frame or a direct call, and
 * reads the result from the record, the movers and the log. Values that a load should act on must
 * be in the record before LoadScene, and a frame runs before the checks.
 */
#include <functional>
#include <map>

#include "actors/ghosts/GhostMove.h"
#include "actors/objects/Task.h"
#include "actors/player/PlayerController.h"
#include "game_fixture.h"
#include "platform/ui.h"
#include "rules/state/Game.h"
#include "screens/panels/GameGUINavigation.h"
#include "screens/scores/UIScript.h"

namespace nibbo {
namespace {

using GS = GameState;

class GameManagerTest : public testing::GameTest {
 protected:
  // Starts a game in the maze as the menu does: level 0, instance started.
  void StartMaze() {
    Load("Skelvar_maze");
    Frames(1);
  }
  // The lookup is made afresh on each call, so it turns null once the registered manager is
  // destroyed, where a kept pointer would dangle.
  GameManager* GM() const { return Game::Of(*e).gameManager.Get(); }
  float PlayerSpeed() const { return Component<PlayerController>("nibbo")->speed; }
  float GhostSpeed(const char* name) const { return Component<GhostMove>(name)->speed; }
};

// Speeds do not add up from row to row, as each load brings fresh movers and the bonus is counted
// from the level 0 speed. The scare time lives in the record and does add up, which is why the
// expected value is carried along in scare.
TEST_F(GameManagerTest, SceneLoadedStepAppliesThePerLevelTable) {
  StartMaze();
  ASSERT_NE(GM(), nullptr);
  const float base = GM()->SpeedPerLevel;
  ASSERT_GT(base, 0.0f);
  const float player0 = PlayerSpeed();
  std::map<std::string, float> ghost0;
  for (const char* g : {"blinky", "pinky", "inky", "clyde"}) ghost0[g] = GhostSpeed(g);
  EXPECT_FLOAT_EQ(Record().ScareTime, GM()->scareLength);
  struct Row {
    int level;
    float ghostSteps, playerSteps, scareDrop;
  };
  float scare = Record().ScareTime;
  // From level 6 the player gains level - 5 steps of SpeedPerLevel. Ghosts gain the same up to 3
  // at level 8, then fall back to level - 8: at level 9 the player has 4 steps and a ghost 1.
  // Levels 9, 10 and 12 each cut one second, so scare ends three below its start.
  for (const Row& r : {Row{1, 0, 0, 0}, Row{5, 0, 0, 0}, Row{6, 1, 1, 0}, Row{7, 2, 2, 0},
                       Row{8, 3, 3, 0}, Row{9, 1, 4, 1}, Row{10, 2, 5, 1}, Row{12, 4, 7, 1}}) {
    Record().Level = r.level;
    e->LoadScene("Skelvar_maze");
    Frames(1);
    scare -= r.scareDrop;
    SCOPED_TRACE(r.level);
    EXPECT_FLOAT_EQ(PlayerSpeed(), player0 + base * r.playerSteps);
    for (const char* g : {"blinky", "pinky", "inky", "clyde"})
      EXPECT_FLOAT_EQ(GhostSpeed(g), ghost0[g] + base * r.ghostSteps) << g;
    EXPECT_FLOAT_EQ(Record().ScareTime, scare);
    EXPECT_TRUE(Logged("Level " + std::to_string(r.level) + " Loaded!"));
  }
  EXPECT_TRUE(Logged("ScareTime = 6"));
  EXPECT_TRUE(Logged("ScareTime = 5"));
}

TEST_F(GameManagerTest, ScareTimeDropsOnEveryLoadFromLevelNine) {
  StartMaze();
  const float start = Record().ScareTime;
  Record().Level = 9;
  // Each of the five loads costs a second, in scenes without movers too. The first, space, goes to
  // start - 1 with no log line; the maze then goes to start - 2 and logs it, which the two counts
  // below tell apart.
  for (const char* scene : {"space", "Skelvar_maze", "space", "Skelvar_maze", "menu"}) {
    e->LoadScene(scene);
    Frames(1);
  }
  EXPECT_FLOAT_EQ(Record().ScareTime, start - 5.0f);
  // Scenes without movers skip the speed change and its log line, but log the lookups.
  EXPECT_EQ(CountLogged("ScareTime = " + std::to_string(static_cast<int>(start) - 2)), 1);
  EXPECT_EQ(CountLogged("ScareTime = " + std::to_string(static_cast<int>(start) - 1)), 0);
  EXPECT_TRUE(Logged("One of ghosts are NULL"));
  EXPECT_TRUE(Logged("Nibbo is NULL"));
  EXPECT_TRUE(Logged("GUI Handle Null!"));
}

// The level decides, not the scene: space at level 0 refills lives to 3, while the maze at level 1
// leaves the single life alone.
TEST_F(GameManagerTest, LivesResetOnAnyLoadAtLevelZeroOnly) {
  StartMaze();
  Record().lives = 1;
  e->LoadScene("space");
  Frames(1);
  EXPECT_EQ(Record().lives, 3);
  Record().Level = 1;
  Record().lives = 1;
  e->LoadScene("Skelvar_maze");
  Frames(1);
  EXPECT_EQ(Record().lives, 1);
}

TEST_F(GameManagerTest, ReloadKeepsTheRegisteredInstanceAndTheRecord) {
  StartMaze();
  GameManager* first = GM();
  Record().Level = 2;
  Record().score = 120;
  Record().lives = 2;
  // A non-zero marker, so that the reset to zero by the reload can be seen.
  first->_timeToCalm = 42.0f;
  e->LoadScene("Skelvar_maze");
  Frames(2);
  std::vector<GameManager*> all;
  e->FindObjectsOfType(all);
  ASSERT_EQ(all.size(), 1u);
  EXPECT_EQ(all[0], first);
  EXPECT_EQ(GM(), first);
  EXPECT_EQ(Record().score, 120);
  EXPECT_EQ(Record().Level, 2);
  EXPECT_EQ(Record().lives, 2);
  // The survivor's references now point into the new scene.
  EXPECT_EQ(first->nibbo.Get(), e->Find("nibbo"));
  EXPECT_NE(first->gui.Get(), nullptr);
  EXPECT_EQ(first->_timeToCalm, 0.0f);  // the scene-loaded step resets the variables
}

TEST_F(GameManagerTest, ScareTimerEndsOnTheFirstFrameAtOrAfterItsMoment) {
  StartMaze();
  Record().killstreak = 3;
  GM()->ScareGhosts();
  const float first = GM()->_timeToCalm;
  EXPECT_FLOAT_EQ(first, static_cast<float>(e->Time()) + Record().ScareTime);
  EXPECT_TRUE(Record().scared);
  Frames(180);  // three seconds in, scare again: the timer restarts from now
  GM()->ScareGhosts();
  const float moment = GM()->_timeToCalm;
  EXPECT_GT(moment, first);
  // A pause holds the scare.
  e->SetTimeScale(0.0f);
  // At 60 frames a second this is over sixteen seconds of frames, but the clock that the moment is
  // compared with stands still.
  Frames(1000);
  EXPECT_TRUE(Record().scared);
  e->SetTimeScale(1.0f);
  double before = e->Time();
  ASSERT_TRUE(RunUntil(
      [&] {
        // before keeps the time of the last frame still scared, so the end must fall between it
        // and the present frame. With a moment of 10.005 and frames at 10.000 and 10.017, the
        // first is still scared and the second calm.
        if (Record().scared) before = e->Time();
        return !Record().scared;
      },
      2000));
  EXPECT_LT(static_cast<float>(before), moment);
  EXPECT_GE(static_cast<float>(e->Time()), moment);
  EXPECT_EQ(Record().killstreak, 0);
}

TEST_F(GameManagerTest, ScareEndsAtOnceWhenScareTimeIsSpent) {
  StartMaze();
  Record().ScareTime = -2.0f;
  // The end moment is the present time minus two seconds, already past when the next frame
  // compares it.
  GM()->ScareGhosts();
  Frames(1);
  EXPECT_FALSE(Record().scared);
}

TEST_F(GameManagerTest, LoseLifeTakesTheLastIcon) {
  StartMaze();
  auto* hud = e->FindObjectOfType<UIScript>();
  ASSERT_NE(hud, nullptr);
  ASSERT_EQ(hud->lives.size(), 3u);
  // The reference tests false once its object is destroyed, which shows that the icon itself went
  // and not just its list entry.
  engine::ObjectRef last = hud->lives.back();
  GM()->LoseLife();
  EXPECT_EQ(Record().lives, 2);
  EXPECT_EQ(Record().gameState, GS::Dead);
  EXPECT_EQ(hud->lives.size(), 2u);
  EXPECT_FALSE(last);
  GM()->LoseLife();
  GM()->LoseLife();
  EXPECT_EQ(Record().lives, 0);
  EXPECT_TRUE(hud->lives.empty());
  GM()->LoseLife();  // nothing left to take
  EXPECT_EQ(Record().lives, -1);
  Frames(1);
  EXPECT_EQ(e->Find("Life 1"), nullptr);
}

TEST_F(GameManagerTest, ResetScenePutsTheMoversBack) {
  StartMaze();
  Record().gameState = GS::Dead;
  Record().scared = true;
  for (const char* n : {"nibbo", "blinky", "pinky", "inky", "clyde"})
    e->Find(n)->SetPosition({5, 5, 0});
  GM()->ResetScene();
  EXPECT_EQ(e->Find("nibbo")->Position(), engine::Vec3(25, 11, 0));
  EXPECT_EQ(e->Find("blinky")->Position(), engine::Vec3(25, 20, 0));
  EXPECT_EQ(e->Find("pinky")->Position(), engine::Vec3(25, 17, 0));
  EXPECT_EQ(e->Find("inky")->Position(), engine::Vec3(27, 17, 0));
  EXPECT_EQ(e->Find("clyde")->Position(), engine::Vec3(23, 17, 0));
  // The destination has to be reset with the position, or the player would still be bound for a
  // place from before the reset.
  EXPECT_EQ(Component<PlayerController>("nibbo")->_dest, engine::Vec2(25, 11));
  EXPECT_FALSE(Record().scared);
  EXPECT_EQ(Record().gameState, GS::Init);  // the ready screen holds it
  Frames(60);
  EXPECT_EQ(Record().gameState, GS::Init);
  // Init outlasts the 60 frames above and gives way to Game within 200 more, so the hold is
  // between about 1 and 4.3 seconds.
  ASSERT_TRUE(RunUntil([] { return Record().gameState == GS::Game; }, 200));
}

TEST_F(GameManagerTest, DestroySelfResetsTheGameAndEndsTheInstance) {
  StartMaze();
  Record().score = 500;
  Record().Level = 4;
  Record().lives = 1;
  Record().NibboDotCount = 7;
  Record().Taskcount = 2;
  Record().lastScore = 300;
  Record().HighScore = 900;
  Record().Cherry = 2;
  Record().Optionhat = 3;
  // The record is checked before the next load, so the reset is the work of this call and not of
  // the scene-loaded step.
  GameManager::DestroySelf(*e);
  EXPECT_EQ(Record().score, 0);
  EXPECT_EQ(Record().Level, 0);
  EXPECT_EQ(Record().lives, 3);
  EXPECT_EQ(Record().NibboDotCount, 0);
  EXPECT_EQ(Record().Taskcount, 0);
  EXPECT_EQ(Record().lastScore, 300);
  EXPECT_EQ(Record().HighScore, 900);
  EXPECT_EQ(Record().Cherry, 0);  // a new game earns its own hat
  EXPECT_EQ(Record().Optionhat, 16);
  e->LoadScene("menu");
  Frames(1);
  EXPECT_EQ(e->FindAny("Game Manager"), nullptr);
  EXPECT_EQ(GM(), nullptr);  // a stale registration counts as none
  // The next maze brings a fresh instance that starts its own scare time.
  Record().ScareTime = 1.0f;
  Load("Skelvar_maze");
  Frames(1);
  ASSERT_NE(GM(), nullptr);
  EXPECT_FLOAT_EQ(Record().ScareTime, GM()->scareLength);
}

TEST_F(GameManagerTest, MissingMoversAreLoggedAndSkipped) {
  StartMaze();
  const float player0 = PlayerSpeed();
  std::map<std::string, float> ghost0;
  for (const char* g : {"blinky", "pinky", "clyde"}) ghost0[g] = GhostSpeed(g);
  e->Destroy(*e->Find("inky"));
  Frames(1);
  engine::ClearLogHistory();
  // The movers looked up again, on a level with a speed-up: the missing
  // one is named in the log, and the speed-up, which needs them all, is
  // given to none.
  Record().Level = 6;
  // Called directly, since loading the maze again would bring inky back.
  GM()->OnSceneLoaded(1);
  EXPECT_EQ(CountLogged("One of ghosts are NULL"), 1);
  EXPECT_FALSE(Logged("Nibbo is NULL"));
  EXPECT_FLOAT_EQ(PlayerSpeed(), player0);
  for (const auto& [g, speed] : ghost0) EXPECT_FLOAT_EQ(GhostSpeed(g.c_str()), speed) << g;
  // A scare and a reset pass over the missing ghost and reach the others.
  GM()->ScareGhosts();
  EXPECT_TRUE(Record().scared);
  for (const auto& [g, speed] : ghost0) {
    auto* ghost = Component<GhostMove>(g);
    EXPECT_EQ(ghost->state, GhostMove::State::Run) << g;
    // Moved away from home so that the return by ResetScene shows.
    ghost->gameObject().SetPosition({24, 15, 0});
  }
  GM()->ResetScene();
  EXPECT_FALSE(Record().scared);
  for (const auto& [g, speed] : ghost0) {
    auto* ghost = Component<GhostMove>(g);
    EXPECT_EQ(ghost->state, GhostMove::State::Wait) << g;
    EXPECT_EQ(ghost->gameObject().Position(), ghost->Home()) << g;
  }
}

// Every way into a new game leaves nothing of the last one behind.
TEST_F(GameManagerTest, EveryNewGameStartsFromAFreshRecord) {
  struct Path {
    const char* what;
    std::function<void()> go;
  };
  const Path paths[] = {
      {"menu Play",
       [this] {
         Load("menu");
         std::string error;
         // A failed ASSERT returns from this lambda but not from the test, so the checks after
         // go() still run.
         ASSERT_TRUE(e->ui().Click("Play Button", error)) << error;
         Frames(2);
       }},
      {"quit to the menu",
       [this] {
         Component<GameGUINavigation>("UI Manager")->Menu();
         Frames(2);
       }},
      {"the continue screen's game over",
       [this] {
         Load("Continue");
         Frames(9 * 60 + 10);  // the offer runs out after nine seconds
       }},
  };
  for (const Path& p : paths) {
    SCOPED_TRACE(p.what);
    StartMaze();
    GM()->scareLength = 7.0f;
    // The values differ from those of a new game, so a field that a path forgets to reset fails
    // its check.
    Record().Level = 11;
    Record().lives = 0;
    Record().score = 4000;
    Record().NibboDotCount = 7;
    Record().Taskcount = 3;
    Record().Cherry = 2;
    Record().Optionhat = 5;
    Record().ScareTime = -2.0f;
    Record().lastScore = 4000;
    Record().AddDots = 50;
    Record().killstreak = 3;
    p.go();
    EXPECT_EQ(Record().Level, 0);
    EXPECT_EQ(Record().lives, 3);
    EXPECT_EQ(Record().score, 0);
    EXPECT_EQ(Record().NibboDotCount, 0);
    EXPECT_EQ(Record().Taskcount, 0);
    EXPECT_EQ(Record().Cherry, 0);
    EXPECT_EQ(Record().Optionhat, 16);
    EXPECT_EQ(Record().AddDots, 0);
    EXPECT_EQ(Record().killstreak, 0);
    // The manager survives the continue screen and keeps its scare length.
    if (GM() != nullptr) {
      EXPECT_FLOAT_EQ(Record().ScareTime, 7.0f);
    }
    // Only Play forgets the last game's score.
    EXPECT_EQ(Record().lastScore, std::string(p.what) == "menu Play" ? 0 : 4000);
  }
}

}  // namespace
}  // namespace nibbo
