// The title screen's attract timer and the overlay of a watched replay:
// left alone for 20 s of game time the menu asks for the attract mode once,
// any input starts the count again; a watched game says "REPLAY" with a bar
// that grows with the frames played, over every scene it passes through.
#include <SDL.h>
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <string>

#include "actors/player/PlayerController.h"
#include "app/replay_runs.h"
#include "game_fixture.h"
#include "platform/render.h"
#include "platform/ui.h"
#include "rules/state/Names.h"
#include "scenes/best_replay.h"
#include "scenes/common.h"
#include "scenes/replay_overlay.h"

namespace nibbo {
namespace {

class AttractReplayTest : public testing::GameTest {};

TEST_F(AttractReplayTest, TheMenuLeftAloneAsksForTheAttractModeOnce) {
  Load("menu");
  scene::TakeAttractRequest(*e);
  struct Step {
    int frames;
    SDL_Keycode key;  // pressed after the frames; 0 for none
    bool asked;
  } steps[] = {
      {19 * 60, 0, false},       // 19 s alone
      {50, SDLK_DOWN, false},    // a key just before 20 s starts the count again
      {19 * 60 + 30, 0, false},  // 19.5 s since
      {60, 0, true},             // past 20 s: asked
      {30 * 60, 0, false},       // asked once for one stretch of idleness
  };
  for (const Step& s : steps) {
    SCOPED_TRACE(s.frames);
    Frames(s.frames);
    if (s.key != 0) PressKey(s.key);
    EXPECT_EQ(scene::TakeAttractRequest(*e), s.asked);
  }
}

TEST_F(AttractReplayTest, AWatchedGameSaysReplayWithABarOfItsProgress) {
  Load("Skelvar_maze");
  Frames(2);
  scene::ReplayOverlay& overlay = scene::AddReplayOverlay(*e, 200, "REPLAY");
  Frames(100);
  EXPECT_NEAR(overlay.Progress(), 0.5f, 0.01f);
  EXPECT_NEAR(overlay.bar->rect.w, overlay.barWidth * 0.5f, 1.0f);
  // It stays over the next scene of the watched game.
  e->LoadSceneNow("space");
  Frames(50);
  ASSERT_NE(e->FindAny("Replay Text"), nullptr);
  EXPECT_NEAR(overlay.Progress(), 0.75f, 0.01f);
  e->LoadSceneNow("Skelvar_maze");
  Frames(2);

  // In the picture: the pink label and the bar's bright part, top right,
  // inside the view.
  engine::Renderer::Options ro;
  ro.headless = true;
  engine::Renderer r;
  ASSERT_TRUE(r.Init(ro));
  r.Draw(*e);
  if (const char* shots = std::getenv("NIBBO_SHOTS"))
    r.SaveScreenshot(fmt::format("{}/replay_overlay.png", shots));
  SDL_Surface* frame = r.CaptureFrame();
  ASSERT_NE(frame, nullptr);
  auto count = [&](const engine::Rect& rect, auto pred) {
    int n = 0;
    for (int y = static_cast<int>(rect.y); y < static_cast<int>(rect.y + rect.h); ++y)
      for (int x = static_cast<int>(rect.x); x < static_cast<int>(rect.x + rect.w); ++x) {
        uint8_t cr, cg, cb;
        SDL_GetRGB(*reinterpret_cast<uint32_t*>(static_cast<uint8_t*>(frame->pixels) +
                                                y * frame->pitch + x * 4),
                   frame->format, &cr, &cg, &cb);
        n += pred(cr, cg, cb);
      }
    return n;
  };
  const engine::Rect label = e->FindAny("Replay Text")->GetComponent<engine::Text>()->rect;
  EXPECT_GT(count(label, [](int cr, int cg, int cb) { return cr > 200 && cg < 160 && cb > 150; }),
            100);
  const engine::Rect bar = overlay.bar->rect;
  EXPECT_GT(bar.w, overlay.barWidth * 0.7f);
  EXPECT_LE(bar.x + overlay.barWidth, engine::kViewWidth);
  EXPECT_GT(count(bar, [](int cr, int cg, int cb) { return cb > 200 && cg > 150 && cr < 150; }),
            static_cast<int>(bar.w * bar.h * 0.8f));
  SDL_FreeSurface(frame);
}

// A game steered by swipes, watched on a computer without a touch screen,
// plays on an engine of its own: the watcher's next game steers as before,
// and what it records says so, or its replay would not check.
TEST_F(AttractReplayTest, WatchingAGameSteeredBySwipesLeavesTheWatchersSteering) {
  {
    std::ofstream best(scene::BestReplayFile(e->prefs()));
    best << "nibbo-replay 2\nversion " << NIBBO_VERSION
         << "\nseed 1\nscene Skelvar_maze\ntouch on\n"
            "keys up 1073741906 119 down 1073741905 115 left 1073741904 97 right 1073741903 100 "
            "pause 112 0\n"
            "5 end score 0 lives 3 level 0\n";
  }
  Load("menu");
  ASSERT_FALSE(TouchControls(*e));
  scene::RequestWatchBest(*e);
  ASSERT_TRUE(scene::TakeWatchBestRequest(*e));
  EXPECT_FALSE(scene::TakeWatchBestRequest(*e));  // taken once
  WatchBest(*e, nullptr);
  ASSERT_TRUE(Logged("Back from watching the best game"));
  EXPECT_FALSE(TouchControls(*e));
  Load("Skelvar_maze");
  Frames(2);
  EXPECT_FALSE(
      e->FindAny(std::string(names::kNibbo))->GetComponent<PlayerController>()->MobileTouch);
}

}  // namespace
}  // namespace nibbo
