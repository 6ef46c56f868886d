#include "platform/input.h"

#include <SDL.h>
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <utility>

#include "platform/engine.h"
#include "platform/sdl_app.h"
#include "steering.h"

namespace engine {
namespace {

// Plays a line of steps on `in`: "+Left" / "-Left" press and let go of the
// arrow keys, "pad:H,V" moves the pad, "|" is a physics tick between them
// (read and forgotten), "paused" a frame in which the game stood still.
void Play(Input& in, const std::string& steps) {
  auto key = [](const std::string& name) -> SDL_Keycode {
    if (name == "Up") return SDLK_UP;
    if (name == "Down") return SDLK_DOWN;
    if (name == "Left") return SDLK_LEFT;
    if (name == "Right") return SDLK_RIGHT;
    if (name == "D") return SDLK_d;
    ADD_FAILURE() << "no key " << name;
    return SDLK_UNKNOWN;
  };
  std::istringstream words(steps);
  for (std::string w; words >> w;) {
    if (w == "|") {
      in.BeginPhysicsTick();
      in.EndPhysicsTick();
    } else if (w == "paused") {
      in.ForgetTickPresses();
    } else if (w.rfind("pad:", 0) == 0) {
      const size_t comma = w.find(',');
      in.SetPadAxes(std::stof(w.substr(4, comma - 4)), std::stof(w.substr(comma + 1)));
    } else if (w[0] == '+') {
      in.KeyDown(key(w.substr(1)));
    } else if (w[0] == '-') {
      in.KeyUp(key(w.substr(1)));
    } else {
      ADD_FAILURE() << "no step " << w;
    }
  }
}

// What the next physics tick reads.
std::pair<float, float> TickAxes(Input& in) {
  in.BeginPhysicsTick();
  const std::pair<float, float> hv{in.GetAxis("Horizontal"), in.GetAxis("Vertical")};
  in.EndPhysicsTick();
  return hv;
}

TEST(InputAxes, TheNewestDirectionSpeaksInTheTickThatReadsIt) {
  struct Case {
    const char* steps;
    float h;
    float v;
  };
  const Case cases[] = {
      {"+Down", 0, -1},
      {"+Down | +Left", -1, 0},
      {"+Left | +Down", 0, -1},
      // Pressed for the same tick: both speak, and a reader that tests the
      // vertical axis last lets it win.
      {"+Down +Left", -1, -1},
      {"+Left +Down", -1, -1},
      // Letting go of the newest gives the word back, in both orders.
      {"+Down | +Left | -Left", 0, -1},
      {"+Down | +Left | -Down", -1, 0},
      {"+Left | +Down | -Down", -1, 0},
      {"+Left | +Down | -Left", 0, -1},
      // Both ways on one axis: the later one, also within one tick.
      {"+Left | +Right", 1, 0},
      {"+Right +Left", -1, 0},
      // A second key of a held direction makes it the newest again.
      {"+Right | +Up | +D", 1, 0},
      // A tap between two ticks counts once, on the tick after it...
      {"+Left -Left", -1, 0},
      {"+Down | +Left -Left", -1, 0},
      // ...and only there.
      {"+Left -Left |", 0, 0},
      {"+Down | +Left -Left |", 0, -1},
      // Presses made while the game stood still worked a menu.
      {"+Left -Left paused", 0, 0},
      {"+Left paused", -1, 0},  // still held: it still speaks
      // The pad by the same rule, its lean as it is.
      {"pad:0.6,0", 0.6f, 0},
      {"pad:-1,0 | +Up", 0, 1},
      {"+Up | pad:-1,0", -1, 0},
      {"pad:1,0 | pad:1,1", 0, 1},
      {"pad:1,1 | pad:0,1 | pad:1,1", 1, 0},
      {"pad:0,-1 | pad:0,0", 0, 0},
      {"pad:-0.7,0 pad:0,0", -0.7f, 0},  // a flick of the stick between ticks
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.steps);
    Input in;
    UseSteering(in);
    Play(in, c.steps);
    const auto [h, v] = TickAxes(in);
    EXPECT_FLOAT_EQ(h, c.h);
    EXPECT_FLOAT_EQ(v, c.v);
  }
}

TEST(InputAxes, FramesLatchTheirOwnPressesApartFromTheTicks) {
  Input in;
  UseSteering(in);
  in.BeginFrame();
  in.KeyDown(SDLK_RIGHT);
  in.KeyUp(SDLK_RIGHT);
  EXPECT_EQ(in.GetAxis("Horizontal"), 1.0f);  // the frame's own reader sees it
  in.BeginFrame();
  EXPECT_EQ(in.GetAxis("Horizontal"), 0.0f);
  // No tick ran in those two frames: the next one still has the press.
  EXPECT_EQ(TickAxes(in), (std::pair<float, float>{1.0f, 0.0f}));
  EXPECT_EQ(in.GetAxis("Unknown"), 0.0f);
}

TEST(InputAxes, PressesCountTheTimesADirectionWentDown) {
  struct Case {
    const char* steps;
    int right;
  };
  const Case cases[] = {
      {"+Right", 1},
      {"+Right -Right +Right -Right", 2},
      {"+Right -Right +Right", 2},
      // Two sources of one push, as a d-pad presses the arrow and leans the
      // pad: one press.
      {"+Right pad:1,0", 1},
      {"+Right +D", 1},
      {"pad:0.4,0 pad:0,0 pad:0.9,0", 2},
      {"+Left", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.steps);
    Input in;
    UseSteering(in);
    in.BeginFrame();
    Play(in, c.steps);
    EXPECT_EQ(in.Presses(Action::Right), c.right);
    EXPECT_EQ(in.Pushed(Action::Right), c.right > 0);
    in.BeginPhysicsTick();
    EXPECT_EQ(in.Presses(Action::Right), c.right);  // the tick has them too
    in.EndPhysicsTick();
    in.BeginFrame();
    EXPECT_EQ(in.Presses(Action::Right), 0);
    EXPECT_EQ(in.Presses(Action::Pause), 0);
  }
}

TEST(InputTouches, AFlickBetweenTwoTicksKeepsItsStartAndItsEnd) {
  struct Case {
    const char* what;
    bool move;
    bool lift;
    bool moved;
    TouchPhase phase;
  };
  const Case cases[] = {
      {"begin, move and lift", true, true, true, TouchPhase::Ended},
      {"begin and move", true, false, true, TouchPhase::Began},
      {"begin and lift in place", false, true, false, TouchPhase::Ended},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Input in;
    UseSteering(in);
    in.BeginFrame();
    in.TouchBegin(4, {500, 400});
    in.BeginFrame();  // a frame without a tick
    if (c.move) in.TouchMove(4, {560, 404});
    if (c.lift) in.TouchEnd(4, c.move ? Vec2{560, 404} : Vec2{500, 400});
    in.BeginPhysicsTick();
    ASSERT_EQ(in.TouchCount(), 1);
    const Touch t = in.GetTouch(0);
    EXPECT_TRUE(t.began);
    EXPECT_EQ(t.start, Vec2(500, 400));
    EXPECT_EQ(t.moved, c.moved);
    EXPECT_EQ(t.position, c.move ? Vec2(560, 404) : Vec2(500, 400));
    EXPECT_EQ(t.phase, c.phase);
    in.EndPhysicsTick();
    // The next tick: a lifted touch is gone, a held one stands.
    in.BeginPhysicsTick();
    EXPECT_EQ(in.TouchCount(), c.lift ? 0 : 1);
    if (!c.lift) {
      EXPECT_FALSE(in.GetTouch(0).began);
      EXPECT_FALSE(in.GetTouch(0).moved);
      EXPECT_EQ(in.GetTouch(0).phase, TouchPhase::Stationary);
    }
    in.EndPhysicsTick();
  }
}

// SDL's events, through the pump: a tap and a flick that both fall within one
// frame's events reach the physics tick after it.
TEST(InputPump, ATapAndAFlickWithinOneFrameReachTheNextTick) {
  ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_EVENTS), 0) << SDL_GetError();
  Engine e;
  UseSteering(e);
  auto push = [](SDL_Event ev) { ASSERT_EQ(SDL_PushEvent(&ev), 1) << SDL_GetError(); };
  SDL_Event ev{};
  for (Uint32 type : {SDL_KEYDOWN, SDL_KEYUP}) {
    ev = {};
    ev.type = type;
    ev.key.keysym.sym = SDLK_LEFT;
    push(ev);
  }
  const float xs[] = {0.4f, 0.45f, 0.45f};
  const Uint32 types[] = {SDL_FINGERDOWN, SDL_FINGERMOTION, SDL_FINGERUP};
  for (size_t i = 0; i < 3; ++i) {
    ev = {};
    ev.type = types[i];
    ev.tfinger.fingerId = 3;
    ev.tfinger.x = xs[i];
    ev.tfinger.y = 0.5f;
    push(ev);
  }
  ev = {};
  ev.type = SDL_WINDOWEVENT;
  ev.window.event = SDL_WINDOWEVENT_FOCUS_LOST;
  push(ev);

  Input& in = e.input();
  in.BeginFrame();
  EXPECT_TRUE(PumpEvents(e, nullptr));
  EXPECT_TRUE(in.FocusLost());
  in.BeginPhysicsTick();
  EXPECT_EQ(in.GetAxis("Horizontal"), -1.0f);
  ASSERT_EQ(in.TouchCount(), 1);
  const Touch& t = in.GetTouch(0);
  EXPECT_TRUE(t.began);
  EXPECT_TRUE(t.moved);
  EXPECT_NEAR(t.start.x, 512, 0.01);
  EXPECT_NEAR(t.position.x, 576, 0.01);
  EXPECT_EQ(t.phase, TouchPhase::Ended);
  in.EndPhysicsTick();
  ShutdownEventPump();
  SDL_QuitSubSystem(SDL_INIT_EVENTS);
}

}  // namespace
}  // namespace engine
