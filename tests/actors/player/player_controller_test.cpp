#include <SDL_keyboard.h>

#include <functional>
#include <string>

#include "actors/player/PlayerController.h"
#include "game_fixture.h"
#include "platform/physics2d.h"
#include "rules/maze/TileManager.h"
#include "scenes/maze_view.h"

namespace nibbo {
namespace {

using engine::Vec2;
using DD = PlayerController::DraggedDirection;

// Where the player may walk: the tile map's corridors and the vent tunnels.
bool Corridor(int x, int y) {
  static const std::string map = PlayerMap();
  if (x < 1 || x > 48 || y < 1 || y > 31) return false;
  return map[static_cast<size_t>((31 - y) * 49 + (x - 1))] == '1';
}

TEST(SwipeRule, DirectionTable) {
  struct Case {
    Vec2 drag;
    DD want;
  };
  for (const Case& c :
       {Case{{1, 0}, DD::Right}, Case{{-1, 0}, DD::Left}, Case{{0, 1}, DD::Up},
        Case{{0, -1}, DD::Down}, Case{{0, 0}, DD::Down}, Case{Vec2(100, 100).Normalized(), DD::Up},
        Case{Vec2(-100, 100).Normalized(), DD::Up}, Case{Vec2(-100, -100).Normalized(), DD::Down},
        Case{Vec2(-100, 99).Normalized(), DD::Left}, Case{Vec2(3, -2).Normalized(), DD::Right}}) {
    EXPECT_EQ(PlayerController::GetDragDirection(c.drag), c.want) << c.drag.x << "," << c.drag.y;
  }
}

class PlayerTest : public testing::GameTest {
 protected:
  void SetUp() override {
    GameTest::SetUp();
    StartPlaying();
    BenchGhosts();
    player = Component<PlayerController>("nibbo");
    ASSERT_NE(player, nullptr);
  }
  Vec2 Pos() const { return e->Find("nibbo")->Position().xy(); }
  void Hold(SDL_Keycode k) { e->input().KeyDown(k); }
  void Release(SDL_Keycode k) { e->input().KeyUp(k); }
  // One 60 Hz frame with `feed` given to the input before it; the physics
  // ticks it ran (0 or 1 against the 50 Hz tick).
  template <class F>
  uint64_t Frame(F feed) {
    e->input().BeginFrame();
    feed(e->input());
    const uint64_t before = e->clock().physicsTicks;
    e->RunFrame(kFrame);
    return e->clock().physicsTicks - before;
  }
  uint64_t Frame() {
    return Frame([](engine::Input&) {});
  }
  // Runs frames until one without a tick has just run: the next frame is
  // phase 0 of the six-frame cycle (five ticks in six frames).
  void AlignPhase() {
    for (int i = 0; i < 6; ++i)
      if (Frame() == 0) return;
    FAIL() << "every frame ran a tick";
  }
  // The Nibbo back on its start tile with nothing asked and nothing held.
  void Restart(bool touch = false) {
    e->input().ReleaseAllKeys();
    e->input().SetPadAxes(0, 0);
    e->Find("nibbo")->SetPosition({25, 11, 0});
    player->_dest = {25, 11};
    player->_dir = player->_nextDir = {0, 0};
    player->_keyRequest = player->_swipeSteers = false;
    player->startTouchPosition = player->endTouchPosition = {0, 0};
    player->MobileTouch = touch;
    Ticks(2);
  }
  PlayerController* player = nullptr;
};

TEST_F(PlayerTest, EveryCorridorTileReachesExactlyItsCorridorNeighbours) {
  engine::GameObject* nibbo = e->Find("nibbo");
  int checked = 0;
  for (int y = 1; y <= 31; ++y) {
    for (int x = 1; x <= 48; ++x) {
      if (!Corridor(x, y)) continue;
      nibbo->SetPosition({static_cast<float>(x), static_cast<float>(y), 0});
      for (Vec2 d : {Vec2{1, 0}, Vec2{-1, 0}, Vec2{0, 1}, Vec2{0, -1}}) {
        const bool open = Corridor(x + static_cast<int>(d.x), y + static_cast<int>(d.y));
        EXPECT_EQ(player->Valid(d), open) << x << "," << y << " toward " << d.x << "," << d.y;
        ++checked;
      }
    }
  }
  EXPECT_EQ(checked, (482 + 10) * 4);
}

TEST_F(PlayerTest, StandsStillWithoutInput) {
  Ticks(100);
  EXPECT_EQ(Pos(), Vec2(25, 11));
  EXPECT_EQ(player->_dir, Vec2(0, 0));
}

TEST_F(PlayerTest, RestsOneTickOnEveryTileCentreAndNeverOvershoots) {
  Hold(SDLK_RIGHT);
  std::vector<float> xs;
  for (int i = 0; i < 40; ++i) {
    Ticks(1);
    xs.push_back(Pos().x);
  }
  // 0.14 a tick: seven steps short of the next centre, the eighth lands on it.
  int rests = 0;
  for (size_t i = 1; i < xs.size(); ++i) {
    EXPECT_GE(xs[i], xs[i - 1]);
    if (xs[i] == xs[i - 1]) {
      ++rests;
      EXPECT_EQ(xs[i], std::floor(xs[i])) << "rested off a centre at tick " << i;
    }
  }
  EXPECT_EQ(rests, 4);  // centres 26, 27, 28 and 29 (the first tick leaves 25)
  EXPECT_EQ(xs[0], 25.0f);
}

TEST_F(PlayerTest, StopsInFrontOfTheEastWall) {
  Hold(SDLK_RIGHT);
  float maxX = 0;
  for (int i = 0; i < 400; ++i) {
    Ticks(1);
    maxX = std::max(maxX, Pos().x);
  }
  EXPECT_EQ(Pos(), Vec2(47, 11));
  EXPECT_EQ(maxX, 47.0f);
  EXPECT_EQ(Record().score, 10 * Record().NibboDotCount);
  EXPECT_EQ(Record().NibboDotCount, 22);
}

TEST_F(PlayerTest, ABufferedTurnWaitsForTheFirstFreeCentre) {
  Hold(SDLK_RIGHT);
  Ticks(3);
  Release(SDLK_RIGHT);
  Hold(SDLK_UP);  // the wall is above the whole way to x = 29
  Ticks(1);
  Release(SDLK_UP);
  EXPECT_EQ(player->_nextDir, Vec2(0, 1));
  bool turned = false;
  for (int i = 0; i < 200 && !turned; ++i) {
    Ticks(1);
    turned = Pos().y > 11.0f;
    if (!turned) {
      EXPECT_LE(Pos().x, 29.0f);
    }
  }
  ASSERT_TRUE(turned);
  EXPECT_EQ(Pos().x, 29.0f);
  Ticks(300);
  EXPECT_EQ(Pos().x, 29.0f);  // still heading up that corridor, or stopped at its end
  EXPECT_GT(Pos().y, 12.0f);
}

TEST_F(PlayerTest, VerticalBeatsHorizontalOnTheSameTick) {
  Hold(SDLK_RIGHT);
  Hold(SDLK_w);
  Ticks(1);
  EXPECT_EQ(player->_nextDir, Vec2(0, 1));
  // Up is walled at the start, so the current way (none yet) is kept: it stays.
  EXPECT_EQ(player->_dest, Vec2(25, 11));
}

TEST_F(PlayerTest, SpeedBeyondTheRemainingWayLandsExactly) {
  player->speed = 5.0f;
  Hold(SDLK_LEFT);
  for (int i = 0; i < 12; ++i) {
    Ticks(1);
    EXPECT_EQ(Pos().x, std::floor(Pos().x));
    EXPECT_EQ(Pos().y, 11.0f);
  }
}

TEST_F(PlayerTest, SwipesSteerAndTheLastOneKeepsSteering) {
  player->MobileTouch = true;
  // No touch at all: the zero swipe asks for nothing.
  Ticks(5);
  EXPECT_EQ(player->_nextDir, Vec2(0, 0));
  EXPECT_EQ(Pos(), Vec2(25, 11));
  // A swipe to the left (view pixels, y down).
  e->input().BeginFrame();
  e->input().TouchBegin(0, {700, 400});
  e->RunFrame(0.02);
  e->input().BeginFrame();
  e->input().TouchMove(0, {640, 402});
  e->RunFrame(0.02);
  e->input().BeginFrame();
  e->input().TouchEnd(0, {640, 402});
  e->RunFrame(0.02);
  EXPECT_EQ(player->_nextDir, Vec2(-1, 0));
  Ticks(30);
  EXPECT_LT(Pos().x, 25.0f);
  EXPECT_EQ(player->_nextDir, Vec2(-1, 0));
  // A tap further up moves only the start point: the way now runs from the
  // old end point to the new start, i.e. down the screen.
  e->input().BeginFrame();
  e->input().TouchBegin(0, {640, 200});
  e->RunFrame(0.02);
  EXPECT_EQ(player->startTouchPosition, Vec2(640, 520));
  EXPECT_EQ(player->endTouchPosition, Vec2(640, 318));
  EXPECT_EQ(player->_nextDir, Vec2(0, -1));
}

TEST_F(PlayerTest, ASwipeStartedInAFrameWithoutATickKeepsItsStart) {
  player->MobileTouch = true;
  // Frames of half a tick: every other frame runs none.
  auto frame = [this](auto feed) {
    e->input().BeginFrame();
    feed(e->input());
    const uint64_t ticks = e->clock().physicsTicks;
    e->RunFrame(0.01);
    return e->clock().physicsTicks - ticks;
  };
  auto none = [](engine::Input&) {};
  // A swipe to the right, then the Nibbo runs right.
  frame([](engine::Input& in) { in.TouchBegin(0, {400, 600}); });
  frame(none);
  for (float x : {450.0f, 500.0f, 550.0f, 600.0f}) {
    frame([x](engine::Input& in) { in.TouchMove(0, {x, 600}); });
  }
  frame([](engine::Input& in) { in.TouchEnd(0, {600, 600}); });
  frame(none);
  ASSERT_EQ(player->_nextDir, Vec2(1, 0));
  // A swipe to the left whose first frame runs no tick, ending right of
  // where the first swipe began.
  for (int i = 0; i < 2 && frame(none) != 1; ++i) {
  }  // now the next frame is one without a tick
  ASSERT_EQ(frame([](engine::Input& in) { in.TouchBegin(0, {800, 600}); }), 0u);
  for (float x : {760.0f, 720.0f, 680.0f, 640.0f}) {
    frame([x](engine::Input& in) { in.TouchMove(0, {x, 600}); });
  }
  EXPECT_EQ(player->startTouchPosition, Vec2(800, 120));
  EXPECT_EQ(player->_nextDir, Vec2(-1, 0));
}

TEST_F(PlayerTest, AOneFrameTapCountsAtEveryPhaseOfTheTick) {
  bool tickless = false;  // one of the taps fell in a frame without a tick
  for (int phase = 0; phase < 6; ++phase) {
    SCOPED_TRACE(phase);
    Restart();
    AlignPhase();
    for (int i = 0; i < phase; ++i) Frame();
    tickless = Frame([](engine::Input& in) { in.KeyDown(SDLK_LEFT); }) == 0 || tickless;
    Frame([](engine::Input& in) { in.KeyUp(SDLK_LEFT); });
    for (int i = 0; i < 30; ++i) Frame();
    EXPECT_LT(Pos().x, 25.0f);
    EXPECT_EQ(Pos().y, 11.0f);
  }
  EXPECT_TRUE(tickless);
}

TEST_F(PlayerTest, ATapWhileTheOldKeyIsHeldIsTakenWhereItIsFree) {
  // Left along row 11; up is walled until x = 20.
  for (int frames : {1, 3, 6, 10}) {
    for (int at = 4; at < 40; at += 5) {
      SCOPED_TRACE(std::to_string(frames) + " frames from frame " + std::to_string(at));
      Restart();
      Hold(SDLK_LEFT);
      for (int i = 0; i < at; ++i) Frame();
      Frame([](engine::Input& in) { in.KeyDown(SDLK_UP); });
      for (int i = 1; i < frames; ++i) Frame();
      Frame([](engine::Input& in) { in.KeyUp(SDLK_UP); });
      ASSERT_GT(Pos().x, 20.0f);
      for (int i = 0; i < 90; ++i) Frame();
      EXPECT_EQ(Pos().x, 20.0f);
      EXPECT_GT(Pos().y, 11.0f);
    }
  }
}

TEST_F(PlayerTest, TwoKeysHeldTheNewestSpeaksAndLettingGoGivesTheWordBack) {
  struct Case {
    SDL_Keycode first;
    SDL_Keycode second;
    SDL_Keycode letGo;  // SDLK_UNKNOWN: neither
    Vec2 end;
    bool together = false;  // both pressed for the same tick
  };
  const Case cases[] = {
      // Down is walled on the start tile.
      {SDLK_DOWN, SDLK_LEFT, SDLK_LEFT, {23, 8}},  // Down takes the first way down
      {SDLK_DOWN, SDLK_LEFT, SDLK_DOWN, {2, 11}},  // on to the west wall
      // Down asked for while Left runs is taken at the first way down, let
      // go or not; Left, still held, then turns at the first way left.
      {SDLK_LEFT, SDLK_DOWN, SDLK_DOWN, {17, 8}},
      {SDLK_LEFT, SDLK_DOWN, SDLK_LEFT, {23, 8}},
      {SDLK_UP, SDLK_LEFT, SDLK_UNKNOWN, {2, 11}},  // up is walled on the start tile
      {SDLK_LEFT, SDLK_UP, SDLK_UNKNOWN, {20, 20}},
      // Together, Down speaks and is walled; let go, Left is not kept
      // waiting behind it.
      {SDLK_LEFT, SDLK_DOWN, SDLK_DOWN, {2, 11}, true},
      {SDLK_LEFT, SDLK_DOWN, SDLK_UNKNOWN, {25, 11}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(SDL_GetKeyName(c.first)) + " then " + SDL_GetKeyName(c.second) +
                 ", let go " + SDL_GetKeyName(c.letGo));
    Restart();
    Hold(c.first);
    if (!c.together) Ticks(1);
    Hold(c.second);
    Ticks(3);
    if (c.letGo != SDLK_UNKNOWN) Release(c.letGo);
    Ticks(400);
    EXPECT_EQ(Pos(), c.end);
  }
}

TEST_F(PlayerTest, KeysPressedOnThePauseScreenDoNotSteerAfterIt) {
  Restart();
  e->SetTimeScale(0.0f);
  // Down and up a menu: taps that no tick saw.
  Frame([](engine::Input& in) {
    in.KeyDown(SDLK_LEFT);
    in.KeyUp(SDLK_LEFT);
  });
  Frame([](engine::Input& in) {
    in.KeyDown(SDLK_RIGHT);
    in.KeyUp(SDLK_RIGHT);
  });
  e->SetTimeScale(1.0f);
  for (int i = 0; i < 30; ++i) Frame();
  EXPECT_EQ(Pos(), Vec2(25, 11));
  EXPECT_EQ(player->_nextDir, Vec2(0, 0));
}

TEST_F(PlayerTest, KeysAndThePadSteerWithATouchScreenPresent) {
  struct Case {
    const char* what;
    std::function<void(engine::Input&)> hold;
  };
  const Case cases[] = {
      {"the Left key", [](engine::Input& in) { in.KeyDown(SDLK_LEFT); }},
      {"the A key", [](engine::Input& in) { in.KeyDown(SDLK_a); }},
      {"the stick", [](engine::Input& in) { in.SetPadAxes(-0.8f, 0.0f); }},
      {"the d-pad (an arrow and the pad)",
       [](engine::Input& in) {
         in.KeyDown(SDLK_LEFT);
         in.SetPadAxes(-1, 0);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Restart(true);
    Frame(c.hold);
    for (int i = 0; i < 30; ++i) Frame();
    EXPECT_LT(Pos().x, 24.0f);
  }
  // With no touch ever made the swipe asks nothing.
  Restart(true);
  Ticks(20);
  EXPECT_EQ(player->_nextDir, Vec2(0, 0));
}

TEST_F(PlayerTest, TheNewestOfSwipesAndKeysSteers) {
  auto swipe = [this](Vec2 from, Vec2 to) {
    Frame([from](engine::Input& in) { in.TouchBegin(0, from); });
    Frame([to](engine::Input& in) { in.TouchMove(0, to); });
    Frame([to](engine::Input& in) { in.TouchEnd(0, to); });
  };
  Restart(true);
  swipe({700, 400}, {600, 400});
  Ticks(1);
  EXPECT_EQ(player->_nextDir, Vec2(-1, 0));
  Hold(SDLK_RIGHT);
  Ticks(1);
  EXPECT_EQ(player->_nextDir, Vec2(1, 0));
  // A swipe while Right is still held: the swipe is newer.
  swipe({640, 400}, {640, 300});
  Ticks(10);
  EXPECT_EQ(player->_nextDir, Vec2(0, 1));
  // A key again, then a swipe again.
  Hold(SDLK_DOWN);
  Ticks(1);
  EXPECT_EQ(player->_nextDir, Vec2(0, -1));
  Release(SDLK_DOWN);
  Release(SDLK_RIGHT);
  swipe({600, 400}, {700, 400});
  Ticks(1);
  EXPECT_EQ(player->_nextDir, Vec2(1, 0));
  // The pad, too, takes it back.
  Frame([](engine::Input& in) { in.SetPadAxes(0, -1); });
  EXPECT_EQ(player->_nextDir, Vec2(0, -1));
}

TEST_F(PlayerTest, FlicksOfOneTwoAndThreeFramesSteerAtEveryPhase) {
  for (int frames = 1; frames <= 3; ++frames) {
    for (int phase = 0; phase < 6; ++phase) {
      SCOPED_TRACE(std::to_string(frames) + " frames at phase " + std::to_string(phase));
      Restart(true);
      AlignPhase();
      for (int i = 0; i < phase; ++i) Frame();
      // To the right; the finger moves in every frame after the first and
      // lifts with its last move (a one-frame flick: all in one frame).
      const Vec2 from{500, 400};
      const Vec2 to{560, 400};
      Frame([&](engine::Input& in) {
        in.TouchBegin(0, from);
        if (frames == 1) in.TouchMove(0, to);
        if (frames == 1) in.TouchEnd(0, to);
      });
      for (int k = 1; k < frames; ++k)
        Frame([&](engine::Input& in) {
          const Vec2 at =
              from + (to - from) * (static_cast<float>(k) / static_cast<float>(frames - 1));
          in.TouchMove(0, at);
          if (k == frames - 1) in.TouchEnd(0, at);
        });
      for (int i = 0; i < 30; ++i) Frame();
      EXPECT_GT(Pos().x, 25.0f);
      EXPECT_EQ(player->startTouchPosition, Vec2(500, 320));
      EXPECT_EQ(player->endTouchPosition, Vec2(560, 320));
    }
  }
}

TEST_F(PlayerTest, RandomSteeringNeverEntersAWall) {
  const SDL_Keycode keys[] = {SDLK_UP, SDLK_DOWN, SDLK_LEFT, SDLK_RIGHT};
  engine::Random rng;
  rng.Seed(99);
  int moves = 0;
  Vec2 last = Pos();
  for (int i = 0; i < 6000; ++i) {
    if (i % 23 == 0) {
      for (SDL_Keycode k : keys) Release(k);
      Hold(keys[rng.Range(0, 4)]);
    }
    Ticks(1);
    const Vec2 p = Pos();
    if (!(p == last)) ++moves;
    last = p;
    // On a grid line, and both tiles it lies between are corridor.
    const bool onRow = p.y == std::floor(p.y);
    const bool onColumn = p.x == std::floor(p.x);
    ASSERT_TRUE(onRow || onColumn) << p.x << "," << p.y;
    const int x0 = static_cast<int>(std::floor(p.x)), y0 = static_cast<int>(std::floor(p.y));
    const int x1 = static_cast<int>(std::ceil(p.x)), y1 = static_cast<int>(std::ceil(p.y));
    ASSERT_TRUE(Corridor(x0, y0) && Corridor(x1, y1)) << p.x << "," << p.y;
  }
  EXPECT_GT(moves, 3000);
}

}  // namespace
}  // namespace nibbo
