/*
 * Checks the components that move things: the clamped camera, the scrolling background with its
 * rail, drifting objects, and the space scene that joins them. Most tests build a bare engine, add
 * one component with round numbers and step frames by a chosen delta, so that the expected
 * positions can be worked out by hand. The last one loads the real scene through the game fixture
 * and checks what its animation has done after a run of frames.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "actors/effects/BG_move.h"
#include "actors/effects/BG_space_Scrolling.h"
#include "actors/effects/CameraClamp.h"
#include "actors/effects/Ghostspin.h"
#include "actors/effects/Move.h"
#include "game_fixture.h"
#include "platform/engine.h"
#include "platform/physics2d.h"
#include "rules/state/Names.h"

namespace nibbo {
namespace {

using engine::Vec3;

// Runs n frames of `delta` seconds each, so game time moves on by n * delta. Input is begun anew
// before each frame.
void Frames(engine::Engine& e, int n, double delta = 1.0 / 60.0) {
  for (int i = 0; i < n; ++i) {
    e.input().BeginFrame();
    e.RunFrame(delta);
  }
}

// The cases show the limits: x stays within 13 to 35 and y within 8 to 23. A target at (40, 2, 3)
// puts the camera at (35, 8), and its z stays at -10 whatever the target's z is.
TEST(CameraClampTest, FollowsItsTargetInsideTheMaze) {
  struct Case {
    Vec3 target;
    Vec3 camera;
  } cases[] = {{{5, 30, 0}, {13, 23, -10}},
               {{20, 15, 0}, {20, 15, -10}},
               {{40, 2, 3}, {35, 8, -10}},
               {{13, 23, 0}, {13, 23, -10}},
               {{-100, 100, 0}, {13, 23, -10}}};
  for (const Case& c : cases) {
    engine::Engine e;
    engine::GameObject& target = e.CreateObject("Target");
    target.SetPosition(c.target);
    engine::GameObject& cam = e.CreateObject("Camera");
    cam.SetPosition({0, 0, -10});
    cam.AddComponent<CameraClamp>().targetToFollow = &target;
    Frames(e, 1);
    EXPECT_EQ(cam.Position(), c.camera) << c.target.x << "," << c.target.y;
  }
}

TEST(ScrollingTest, ThePhaseFollowsTheGameClock) {
  engine::Engine e;
  // The scene loads 3 s into the game: the loop is where the clock says.
  Frames(e, 3, 1.0);
  // Created after the clock has run, so a phase counted from the object's own start would give 5
  // instead of 11 below.
  engine::GameObject& bg = e.CreateObject("Stars");
  bg.SetPosition({1, 2, 7});
  auto& s = bg.AddComponent<BG_space_Scrolling>();
  s.scrollspeed = 2;
  s.offsetBG = 20;
  Frames(e, 2, 1.0);  // game time 5 s
  // Start x 1 plus (5 s * speed 2) mod 20 = 11. The z of 7 is set to 0, while y is kept.
  EXPECT_NEAR(bg.Position().x, 11.0f, 1e-4f);
  EXPECT_EQ(bg.Position().y, 2.0f);
  EXPECT_EQ(bg.Position().z, 0.0f);
  Frames(e, 5, 1.0);  // 10 s: one whole loop
  EXPECT_NEAR(bg.Position().x, 1.0f, 1e-4f);
  // Running backwards still lands inside the loop.
  s.scrollspeed = -2;
  // -22 wrapped into 0 to 20 is 18, and the start x of 1 makes it 19.
  Frames(e, 1, 1.0);  // 11 s: -22 -> 18
  EXPECT_NEAR(bg.Position().x, 19.0f, 1e-4f);
}

// Each accepted call switches on one new segment and raises `i`. The first method works while `i`
// is below 10 and the last one from 10 to 15; old segments go at the counts 3, 11 and 15.
TEST(ScrollingTest, RailCallsCountAndSwitchSegmentsInTurn) {
  engine::Engine e;
  engine::GameObject& bg = e.CreateObject("Stars");
  auto& s = bg.AddComponent<BG_space_Scrolling>();
  std::vector<engine::GameObject*> rail;
  std::vector<engine::GameObject*> old;
  for (int k = 0; k < 16; ++k) {
    rail.push_back(&e.CreateObject("Rail"));
    rail.back()->SetActive(false);
    s.newRail01.emplace_back(rail.back());
  }
  for (int k = 0; k < 4; ++k) {
    old.push_back(&e.CreateObject("Old"));
    s.Oldrail.emplace_back(old.back());
  }
  // The first frame runs before any rail call, so the start steps are over when counting begins.
  Frames(e, 1);
  const auto on = [&] {
    int n = 0;
    for (auto* r : rail) n += r->activeSelf() ? 1 : 0;
    return n;
  };
  for (int k = 0; k < 3; ++k) s.Enablerail_first();
  EXPECT_EQ(s.i, 3);
  EXPECT_TRUE(old[0]->activeSelf());
  s.Enablerail_first();  // i 3: the first old segment goes
  EXPECT_FALSE(old[0]->activeSelf());
  for (int k = 0; k < 6; ++k) s.Enablerail_first();
  EXPECT_EQ(s.i, 10);
  EXPECT_EQ(on(), 10);
  s.Enablerail_first();  // 10 or more: nothing
  EXPECT_EQ(s.i, 10);
  EXPECT_EQ(on(), 10);
  s.Enablerail_last();  // 10
  s.Enablerail_last();  // 11: the third old segment goes
  EXPECT_FALSE(old[2]->activeSelf());
  EXPECT_TRUE(old[3]->activeSelf());
  for (int k = 0; k < 4; ++k) s.Enablerail_last();  // 12..15: the fourth at 15
  EXPECT_EQ(s.i, 16);
  EXPECT_EQ(on(), 16);
  EXPECT_FALSE(old[3]->activeSelf());
  EXPECT_TRUE(old[1]->activeSelf());  // never switched off here
  s.Enablerail_last();                // 16: nothing until a frame tick resets the count
  EXPECT_EQ(s.i, 16);
  Frames(e, 1);
  EXPECT_EQ(s.i, 0);
}

// The count goes on to 16 although there is one new segment and no old one: indexes past either
// array are skipped, but still counted.
TEST(ScrollingTest, RailCallsPastTheScenesArraysChangeNothing) {
  engine::Engine e;
  auto& s = e.CreateObject("Stars").AddComponent<BG_space_Scrolling>();
  engine::GameObject& only = e.CreateObject("Rail");
  only.SetActive(false);
  s.newRail01.emplace_back(&only);  // one segment, no old ones
  for (int k = 0; k < 10; ++k) s.Enablerail_first();
  for (int k = 0; k < 6; ++k) s.Enablerail_last();
  EXPECT_TRUE(only.activeSelf());
  EXPECT_EQ(s.i, 16);
}

// Four frames of 0.5 s make 2 s. The planet covers 2 * 2 = 4 along its own x, which points up;
// debris covers 3 * 2 = 6 towards negative x.
TEST(DriftTest, MoversKeepTheirCourses) {
  engine::Engine e;
  engine::GameObject& planet = e.CreateObject("Planet");
  planet.transform.rotation = 90;  // its own x points up
  planet.AddComponent<BG_move>().speed = 2;
  engine::GameObject& debris = e.CreateObject("Debris");
  debris.AddComponent<Move>().speed = 3;
  engine::GameObject& ghost = e.CreateObject("Ghost");
  ghost.SetPosition({0, 5, 0});
  auto& spin = ghost.AddComponent<Ghostspin>();
  spin.rotSpeed = 90;
  spin.speed = 1.5f;
  Frames(e, 4, 0.5);
  EXPECT_NEAR(planet.Position().x, 0.0f, 1e-4f);
  EXPECT_NEAR(planet.Position().y, 4.0f, 1e-4f);
  EXPECT_NEAR(debris.Position().x, -6.0f, 1e-4f);
  // Clockwise, and straight along the world's x while it turns.
  EXPECT_NEAR(ghost.transform.rotation, -180.0f, 1e-3f);
  EXPECT_NEAR(ghost.Position().x, 3.0f, 1e-4f);
  EXPECT_NEAR(ghost.Position().y, 5.0f, 1e-5f);
}

// The wall's face is at x 0.5 and the hull's radius is 0.3, so they touch once the debris is at
// 0.8. That is 2.2 units at 0.1 a frame, about 22 frames, well inside the limit of 60.
TEST(DriftTest, DebrisIsGoneAtItsFirstTriggerContact) {
  engine::Engine e;
  engine::GameObject& wall = e.CreateObject("Anything");
  wall.AddComponent<engine::BoxCollider2D>().size = {1, 4};
  engine::GameObject& debris = e.CreateObject("Debris");
  debris.SetPosition({3, 0, 0});
  debris.AddComponent<engine::KinematicBody2D>();
  auto& hull = debris.AddComponent<engine::CircleCollider2D>();
  hull.radius = 0.3f;
  hull.isTrigger = true;
  debris.AddComponent<Move>().speed = 6;
  // The reference turns false once the object is destroyed, which ends the loop early; a plain
  // pointer would dangle.
  engine::ObjectRef ref(&debris);
  for (int k = 0; k < 60 && ref; ++k) Frames(e, 1);
  EXPECT_FALSE(ref);
  EXPECT_NE(e.Find("Anything"), nullptr);
}

// The space scene lays its whole rail by its own animation, over the old
// pieces it replaces.
class SpaceSceneTest : public testing::GameTest {};

TEST_F(SpaceSceneTest, TheRailIsLaidAndTheViewMoves) {
  Load(std::string(names::kSpaceScene));
  engine::GameObject* stars = e->Find("Stars");
  ASSERT_NE(stars, nullptr);
  Frames(1);
  const float x0 = stars->Position().x;
  Frames(2);
  EXPECT_GT(stars->Position().x, x0);
  Frames(240);
  for (int k = 1; k <= 16; ++k) EXPECT_NE(e->Find("Rail " + std::to_string(k)), nullptr) << k;
  // Old pieces 1, 3 and 4 are those the rail calls switch off, at indexes 0, 2 and 3.
  EXPECT_EQ(e->Find("Old Rail 1"), nullptr);
  EXPECT_EQ(e->Find("Old Rail 3"), nullptr);
  EXPECT_EQ(e->Find("Old Rail 4"), nullptr);
  EXPECT_NE(e->Find("Rail Pylon"), nullptr);
  // The first piece of debris met the Nibbo's suit on its way.
  EXPECT_EQ(e->FindAny("Debris 1"), nullptr);
  // A second piece still there shows that debris goes by contact, not all at once.
  EXPECT_NE(e->FindAny("Debris 2"), nullptr);
}

}  // namespace
}  // namespace nibbo
