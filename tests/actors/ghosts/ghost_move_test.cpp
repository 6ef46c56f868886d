/*
 * Checks how ghosts wait, leave the house, hunt, turn blue, get eaten and catch the player, in a
 * maze that is already in play. Some tests call a ghost's own methods, such as
 * InitializeWaypoints() or OnTriggerContact(), and read the outcome before any time passes; others
 * let the engine run and watch for a state or position. Both kinds share Record(), whose gameState
 * decides what a contact does, so several tests set it, the lives or the killstreak before making
 * contact. Ghosts move by themselves once time runs, unless a test benches them first.
 */
#include <map>

#include "actors/ghosts/GhostMove.h"
#include "actors/player/PlayerController.h"
#include "game_fixture.h"
#include "platform/animator.h"
#include "platform/physics2d.h"
#include "platform/prefs.h"
#include "platform/sprite.h"
#include "rules/maze/TileManager.h"
#include "rules/sound/SoundManager.h"
#include "rules/state/Game.h"
#include "screens/panels/GameGUINavigation.h"

namespace nibbo {
namespace {

using engine::Vec3;
using State = GhostMove::State;
using GS = GameState;

// Copies the queue, front first, so a whole route can be compared with == while the ghost keeps
// its own points.
std::vector<Vec3> Queue(const GhostMove& g) {
  return {g.waypoints.begin(), g.waypoints.end()};
}

class GhostTest : public testing::GameTest {
 protected:
  void SetUp() override {
    GameTest::SetUp();
    StartPlaying();
  }
  GhostMove* Ghost(const char* name) const { return Component<GhostMove>(name); }
  engine::GameObject* Nibbo() const { return e->Find("nibbo"); }
};

TEST_F(GhostTest, ExitRoutesAreReadFromTheBuiltInTexts) {
  struct Case {
    const char* name;
    std::vector<Vec3> route;
  };
  // Points stand in walking order, and neighbours differ in one coordinate alone, so each route is
  // a chain of straight legs: blinky goes up x = 32 from y = 20 to 30, then right to x = 37.
  const Case cases[] = {
      {"blinky", {{32, 20, 0}, {32, 30, 0}, {37, 30, 0}, {37, 23, 0}, {41, 23, 0}}},
      {"pinky",
       {{25, 17, 0}, {25, 20, 0}, {17, 20, 0}, {17, 26, 0}, {12, 26, 0}, {12, 23, 0}, {8, 23, 0}}},
      {"inky",
       {{27, 17, 0}, {25, 17, 0}, {25, 20, 0}, {32, 20, 0}, {32, 11, 0}, {38, 11, 0}, {38, 2, 0}}},
      {"clyde",  // its last line ends in a space
       {{23, 17, 0}, {25, 17, 0}, {25, 20, 0}, {20, 20, 0}, {20, 11, 0}, {8, 11, 0}, {8, 2, 0}}},
  };
  for (const Case& c : cases) {
    GhostMove* g = Ghost(c.name);
    g->InitializeWaypoints(State::Init);
    EXPECT_EQ(Queue(*g), c.route) << c.name;
    // The same ghost still holds its Init route here, so an empty queue also shows that the call
    // drops the former points.
    g->InitializeWaypoints(State::Scatter);
    EXPECT_TRUE(g->waypoints.empty()) << c.name;  // no text has a scatter route
  }
  // Another name has no route at all.
  engine::GameObject& sue = e->CreateObject("sue");
  auto& other = sue.AddComponent<GhostMove>();
  other.InitializeWaypoints(State::Init);
  EXPECT_TRUE(other.waypoints.empty());
}

TEST_F(GhostTest, BobbingOrderByName) {
  for (const char* name : {"blinky", "pinky", "inky", "clyde"}) {
    GhostMove* g = Ghost(name);
    // The bobbing points are taken from where the ghost stands at the time of the call, so it has
    // to be placed first: y = 10 gives 10.5 and 9.5.
    g->gameObject().SetPosition({10, 10, 0});
    g->InitializeWaypoints(State::Wait);
    const bool down = std::string(name) == "inky" || std::string(name) == "clyde";
    const std::vector<Vec3> want = down ? std::vector<Vec3>{{10, 9.5f, 0}, {10, 10.5f, 0}}
                                        : std::vector<Vec3>{{10, 10.5f, 0}, {10, 9.5f, 0}};
    EXPECT_EQ(Queue(*g), want) << name;
  }
}

TEST_F(GhostTest, TheLoadingTickWalksTheExitRouteWithLoopOn) {
  GhostMove* pinky = Ghost("pinky");
  pinky->gameObject().SetPosition({25, 17, 0});  // exactly on its route's first point
  pinky->state = State::Wait;
  // The clock is already past 0, so the wait counts as over and a single Wait() call makes the
  // change to Init.
  pinky->timeToEndWait = 0;
  pinky->Wait();
  EXPECT_EQ(pinky->state, State::Init);
  const std::vector<Vec3> q = Queue(*pinky);
  ASSERT_EQ(q.size(), 7u);
  // The ghost stands on (25, 17), so that point counts as reached at once and moves from the front
  // to the back. The queue keeps its 7 points and now begins with (25, 20).
  EXPECT_EQ(q.front(), Vec3(25, 20, 0));
  EXPECT_EQ(q.back(), Vec3(25, 17, 0));  // walked last, from the route's end
}

TEST_F(GhostTest, GhostsLeaveTheHouseInTurnAndFollowTheirRoutes) {
  BenchGhosts();
  for (const char* name : {"blinky", "pinky", "inky", "clyde"}) {
    engine::GameObject* g = e->Find(name);
    // BenchGhosts() has stopped the ghosts; with their components on again they run their normal
    // course from the house.
    for (auto& c : g->Components()) c->enabled = true;
  }
  Nibbo()->SetActive(false);  // nobody to catch
  // After its wait each ghost stands at the end of its route for the scatter
  // time; every ghost reaches its end point.
  std::map<std::string, Vec3> ends = {
      {"blinky", {41, 23, 0}}, {"pinky", {8, 23, 0}}, {"inky", {38, 2, 0}}, {"clyde", {8, 2, 0}}};
  std::map<std::string, bool> reached;
  // Ghosts arrive at different times and walk on after the scatter time, so each frame is looked
  // at. A key enters the map only on arrival, which makes size() the number of ghosts that got
  // there. The limit is 25 seconds at 60 frames each.
  for (int i = 0; i < 60 * 25 && reached.size() < 4; ++i) {
    Frames(1);
    for (auto& [name, end] : ends) {
      GhostMove* g = Ghost(name.c_str());
      if (g->gameObject().Position() == end && g->state == State::Scatter) reached[name] = true;
    }
  }
  EXPECT_EQ(reached.size(), 4u);
  // Then each steps off and hunts.
  Frames(3 * 60);
  for (const char* name : {"blinky", "pinky", "inky", "clyde"})
    EXPECT_EQ(Ghost(name)->state, State::Chase) << name;
}

TEST_F(GhostTest, WaitLengthKeepsAGhostHomeOnTopOfTheReadyDelay) {
  GhostMove* clyde = Ghost("clyde");
  const float delay = clyde->initialDelay;
  // Has to be set before ResetScene(), which works out the end of the wait from it: now + 3 + the
  // ghost's own delay.
  clyde->waitLength = 3.0f;
  Game::Of(*e).gameManager->ResetScene();
  EXPECT_FLOAT_EQ(clyde->timeToEndWait, static_cast<float>(e->Time()) + 3.0f + delay);
  ASSERT_TRUE(RunUntil([&] { return clyde->state == State::Init; }, 60 * 10));
  // The state may change late by part of a step, but not before the deadline.
  EXPECT_GE(static_cast<float>(e->Time()), clyde->timeToEndWait);
}

TEST_F(GhostTest, FrightenReversesTheHeadingButKeepsTheWaypoint) {
  BenchGhosts();
  GhostMove* g = Ghost("blinky");
  // Standing between tiles 30 and 31 tells the two values apart: a waypoint turned round together
  // with the heading would be (30, 11), not (31, 11).
  g->gameObject().SetPosition({30.4f, 11, 0});
  g->state = State::Chase;
  g->_direction = {1, 0, 0};
  g->waypoint = {31, 11, 0};
  g->Frighten();
  EXPECT_EQ(g->state, State::Run);
  EXPECT_EQ(g->direction(), Vec3(-1, 0, 0));
  EXPECT_EQ(g->waypoint, Vec3(31, 11, 0));
  EXPECT_FALSE(g->gameObject().GetComponent<engine::Animator>()->GetBool("Run_White"));
}

TEST_F(GhostTest, BlinkStartsAtTwoThirdsOfTheScareAndRepeats) {
  GhostMove* g = Ghost("pinky");
  const float L = Game::Of(*e).gameManager->scareLength;
  // The interval is a fifth of the last third. For a scare of 10 seconds that is 10 * 0.33 * 0.2 =
  // 0.66, with the first toggle at 6.6 seconds.
  ASSERT_FLOAT_EQ(g->_toggleInterval, L * 0.33f * 0.2f);
  Record().ScareTime = 100.0f;  // keep the scare up past the blinks
  const float t0 = static_cast<float>(e->Time());
  Game::Of(*e).gameManager->ScareGhosts();
  std::vector<float> toggles;
  bool white = g->isWhite;
  for (int i = 0; i < 60 * 7 && toggles.size() < 3; ++i) {
    Ticks(1);
    if (g->isWhite != white) {
      white = g->isWhite;
      toggles.push_back(static_cast<float>(e->Time()) - t0);
    }
  }
  ASSERT_EQ(toggles.size(), 3u);
  // A toggle is noticed only after a whole tick, so the tolerance is about one tick.
  EXPECT_NEAR(toggles[0], 0.66f * L, 0.021f);
  EXPECT_NEAR(toggles[1] - toggles[0], g->_toggleInterval, 0.021f);
  EXPECT_NEAR(toggles[2] - toggles[1], g->_toggleInterval, 0.021f);
}

TEST_F(GhostTest, CalmStopsTheSirenOnlyWhenTheScareIsOver) {
  engine::AudioSource* src = Game::Of(*e).sounds.audioSrc.Get();
  ASSERT_NE(src, nullptr);
  Game::Of(*e).gameManager->ScareGhosts();
  EXPECT_TRUE(src->IsPlaying());
  GhostMove* g = Ghost("inky");
  // Calming one ghost leaves the scare itself on; CalmGhosts() below ends it for all, and with it
  // the sound.
  g->Calm();  // the others are still scared: the siren goes on
  EXPECT_TRUE(src->IsPlaying());
  EXPECT_EQ(g->state, State::Chase);
  EXPECT_TRUE(g->waypoints.empty());
  Game::Of(*e).gameManager->CalmGhosts();
  EXPECT_FALSE(src->IsPlaying());
  EXPECT_FALSE(g->gameObject().GetComponent<engine::Animator>()->GetBool("Run"));
}

TEST_F(GhostTest, AnEatenGhostFliesHomeAsEyesThatTouchNobody) {
  GhostMove* g = Ghost("clyde");
  g->gameObject().SetPosition({30, 11, 0});
  Game::Of(*e).gameManager->ScareGhosts();
  // Calling the handler directly stands for a touch, so the ghost need not overlap the player and
  // no physics step is involved. The ghost is blue at this point, which makes the touch an eat and
  // not a catch.
  g->OnTriggerContact(*Nibbo());
  EXPECT_EQ(Record().score, 200);
  EXPECT_EQ(Record().gameState, GS::Attack);
  // An eaten ghost is back in Chase at once. What marks it as eyes is the hidden body, the shown
  // Ghosteye and the waypoint set to its home.
  EXPECT_EQ(g->state, State::Chase);
  EXPECT_TRUE(Record().scared);  // the other ghosts stay scared
  EXPECT_EQ(Ghost("blinky")->state, State::Run);
  EXPECT_FALSE(g->gameObject().GetComponent<engine::CircleCollider2D>()->enabled);
  EXPECT_FALSE(g->gameObject().GetComponent<engine::SpriteRenderer>()->enabled);
  EXPECT_TRUE(g->Ghosteye->activeSelf());
  EXPECT_EQ(g->waypoint, Vec3(23, 17, 0));
  // Back in play, the eyes fly straight home; there the body returns.
  ASSERT_TRUE(RunUntil([] { return Record().gameState == GS::Game; }, 120));
  ASSERT_TRUE(RunUntil([&] { return g->gameObject().Position() == Vec3(23, 17, 0); }, 600));
  // Leaves a little time after the landing for the body to be switched on again.
  Ticks(2);
  EXPECT_TRUE(g->gameObject().GetComponent<engine::CircleCollider2D>()->enabled);
  EXPECT_FALSE(g->Ghosteye->activeSelf());
}

TEST_F(GhostTest, ACatchCostsALifeAndSendsTheGhostOutAgain) {
  GhostMove* g = Ghost("blinky");
  // Waiting until the ghost has left the house puts its wait deadline in the past, which the Init
  // check below relies on.
  ASSERT_TRUE(
      RunUntil([&] { return g->state == State::Scatter || g->state == State::Chase; }, 60 * 20));
  const int lives = Record().lives;
  g->OnTriggerContact(*Nibbo());
  EXPECT_EQ(Record().lives, lives - 1);
  EXPECT_EQ(Record().gameState, GS::Dead);
  EXPECT_TRUE(g->gameObject().GetComponent<engine::Animator>()->GetBool("Attack"));
  EXPECT_EQ(g->state, State::Init);  // one Wait() step: its wait is long over
  // The whole exit route is queued anew, and the ghost aims at its first point.
  EXPECT_EQ(g->waypoints.size(), 5u);
  EXPECT_EQ(g->waypoint, Vec3(32, 20, 0));
  // Contacts with anything but the player change nothing.
  const State before = g->state;
  g->OnTriggerContact(*e->Find("pinky"));
  EXPECT_EQ(g->state, before);
  EXPECT_EQ(Record().lives, lives - 1);
}

TEST_F(GhostTest, WithNoInputThePlayerLosesEveryLifeAndTheGameEnds) {
  Record().score = 1234;
  std::vector<int> seen = {Record().lives};
  ASSERT_TRUE(RunUntil(
      [&] {
        // The change is noted before the scene is checked, so the last 3, which comes with the
        // "Continue" load, is still recorded in the step that ends the run.
        if (Record().lives != seen.back()) seen.push_back(Record().lives);
        return e->ActiveSceneName() == "Continue";
      },
      60 * 300));
  // The "Continue" load at level 0 gives the three lives back.
  EXPECT_EQ(seen, (std::vector<int>{3, 2, 1, 0, 3}));
  // The player stands still and earns nothing, so the score set above arrives here unchanged.
  EXPECT_EQ(Record().lastScore, 1234);
  EXPECT_EQ(Record().HighScore, 1234);
  EXPECT_EQ(e->prefs().GetInt("HighScore"), 1234);
  EXPECT_TRUE(Logged("Showing GAME OVER Screen"));
  // The maze load set the table values to their placeholder.
  EXPECT_TRUE(Logged("Treshold for High Score: 99999"));
}

TEST_F(GhostTest, TheNibboIsCaughtOnlyInPlayAndAtMostOncePerStep) {
  struct Case {
    const char* what;
    GS state;
    bool ejected;
    std::vector<const char*> catchers;  // calm ghosts touching it in one step
    int livesLost;
  };
  const Case cases[] = {
      {"one catch", GS::Game, false, {"blinky"}, 1},
      {"two in one step", GS::Game, false, {"blinky", "pinky"}, 1},
      {"on the ready screen", GS::Init, false, {"blinky"}, 0},
      {"while eating", GS::Attack, false, {"blinky"}, 0},
      {"after the air lock", GS::Game, true, {"blinky"}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // No tick runs between the cases, so lives, game state and the air lock flag are set again
    // each time; otherwise the Dead left by one catch would decide the next case.
    Record().lives = 3;
    Record().gameState = c.state;
    Component<PlayerController>("nibbo")->_ejected = c.ejected;
    for (const char* g : c.catchers) Ghost(g)->OnTriggerContact(*Nibbo());
    EXPECT_EQ(Record().lives, 3 - c.livesLost);
    EXPECT_EQ(Record().gameState, c.livesLost > 0 ? GS::Dead : c.state);
  }
}

TEST_F(GhostTest, AnEatAndACatchInOneStepEndAlikeInEitherOrder) {
  // The eat is paid, the blue ghost goes home as eyes, and the catch stands.
  for (const bool eatFirst : {true, false}) {
    SCOPED_TRACE(eatFirst ? "eaten, then caught" : "caught, then eaten");
    Record().gameState = GS::Game;
    Record().lives = 3;
    Record().killstreak = 0;
    const int score = Record().score;
    GhostMove* blue = Ghost("pinky");
    // Frightens this ghost alone. ScareGhosts() would turn the catcher blue as well.
    blue->Frighten();
    GhostMove* calm = Ghost("blinky");
    calm->state = State::Chase;
    if (eatFirst) blue->OnTriggerContact(*Nibbo());
    calm->OnTriggerContact(*Nibbo());
    if (!eatFirst) blue->OnTriggerContact(*Nibbo());
    // Dead wins in both orders: a catch replaces the Attack of an eat, and a late eat is paid
    // without replacing Dead.
    EXPECT_EQ(Record().gameState, GS::Dead);
    EXPECT_EQ(Record().lives, 2);
    EXPECT_EQ(Record().score, score + 200);
    EXPECT_EQ(blue->state, State::Chase);
    EXPECT_FALSE(blue->gameObject().GetComponent<engine::SpriteRenderer>()->enabled);
    EXPECT_TRUE(calm->gameObject().GetComponent<engine::Animator>()->GetBool("Attack"));
    Ticks(1);  // the next step is another one: nothing more happens in it
    // The ghost is blue and touches the player as before, but the tick in between has ended the
    // step of the catch, so this eat is not paid.
    blue->Frighten();
    blue->OnTriggerContact(*Nibbo());
    EXPECT_EQ(Record().score, score + 200);
    EXPECT_EQ(Record().gameState, GS::Dead);
  }
  // Two blue ghosts in one step are both eaten.
  Record().gameState = GS::Game;
  // Prices grow with the killstreak, so it has to start at 0 for the sum below: 200 for the first
  // ghost and 400 for the second, 600 in all.
  Record().killstreak = 0;
  const int score = Record().score;
  Ghost("pinky")->Frighten();
  Ghost("inky")->Frighten();
  Ghost("pinky")->OnTriggerContact(*Nibbo());
  Ghost("inky")->OnTriggerContact(*Nibbo());
  EXPECT_EQ(Record().gameState, GS::Attack);
  EXPECT_EQ(Record().score, score + 200 + 400);
}

TEST_F(GhostTest, ACalmGhostTurnedAwayDuringAnEatCatchesOncePlayGoesOn) {
  // The overlap begins in a step of the standstill after an eat, when no
  // catch is allowed; it is not told again when the standstill ends.
  Record().gameState = GS::Attack;
  GhostMove* g = Ghost("blinky");
  // Puts the ghost right on the player, so that the next tick finds the overlap while gameState is
  // still Attack.
  g->gameObject().SetPosition(Nibbo()->Position());
  Ticks(1);
  EXPECT_EQ(Record().lives, 3);
  ASSERT_TRUE(RunUntil([] { return Record().gameState != GS::Attack; }, 100));
  // The ghost has been on the player all along and no new contact is reported, so the catch can
  // come this quickly only if a lasting overlap is looked at too.
  ASSERT_TRUE(RunUntil([] { return Record().gameState == GS::Dead; }, 3));
  EXPECT_EQ(Record().lives, 2);
  EXPECT_TRUE(g->gameObject().GetComponent<engine::Animator>()->GetBool("Attack"));
}

TEST_F(GhostTest, EyesOrABlueGhostLingeringOnTheNibboCatchNothing) {
  struct Case {
    const char* what;
    bool eyes;
  };
  for (const Case& c : {Case{"eyes", true}, Case{"blue", false}}) {
    SCOPED_TRACE(c.what);
    // As in the test before, the overlap begins while contacts are ignored and lasts into play.
    // The ghost is now eyes or blue, and must not catch.
    Record().gameState = GS::Dead;  // no contact is taken
    Record().lives = 3;
    GhostMove* g = Ghost(c.eyes ? "blinky" : "pinky");
    g->Frighten();
    g->gameObject().SetPosition(Nibbo()->Position());
    if (c.eyes) {
      // Calm() puts the ghost back to Chase, the state an eaten ghost is in. So it is being eyes,
      // not being scared, that has to keep it from catching here.
      g->Calm();
      g->Eyegohome();  // bound home, where its body comes back
    } else {
      // With the waypoint under its feet the ghost has no way to go, so it stays on the player
      // during the ticks below.
      g->waypoint = g->gameObject().Position();
    }
    Ticks(1);
    Record().gameState = GS::Game;
    Ticks(1);
    EXPECT_EQ(Record().lives, 3);
    EXPECT_EQ(Record().gameState, GS::Game);
  }
}

TEST_F(GhostTest, AnExitRouteEndsWithAHeadingIntoTheCorridorNeverIntoAWall) {
  const TileManager* tiles = Component<TileManager>("Game Manager");
  Component<PlayerController>("nibbo")->_ejected = true;  // nobody is caught meanwhile
  std::map<std::string, bool> seen;
  ASSERT_TRUE(RunUntil(
      [&] {
        for (const char* name : {"blinky", "pinky", "inky", "clyde"}) {
          GhostMove* g = Ghost(name);
          // The state is tested first, so seen[name] makes a key only for a ghost in Scatter. That
          // keeps seen.size() equal to the number of ghosts checked, and the run ends at 4.
          if (g->state != State::Scatter || seen[name]) continue;
          seen[name] = true;
          // The first waypoint seen in Scatter is the one chosen when the route ran out; a wrong
          // heading there would name an occupied tile.
          const int x = static_cast<int>(g->waypoint.x);
          const int y = static_cast<int>(g->waypoint.y);
          EXPECT_FALSE(tiles->tiles[static_cast<size_t>(tiles->Index(x, y))].occupied)
              << name << " aims at " << x << "," << y;
        }
        return seen.size() == 4;
      },
      1200));
}

}  // namespace
}  // namespace nibbo
