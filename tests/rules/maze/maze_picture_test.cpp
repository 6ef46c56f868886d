// The maze as drawn frame after frame, its walls, vents and dots kept in a
// picture, against a renderer that draws everything afresh: the camera
// follows a moving Nibbo and dots are eaten, and every frame compared must
// be the same to the pixel.
#include <SDL.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>

#include "game_fixture.h"
#include "platform/render.h"
#include "rules/state/Names.h"

namespace nibbo {
namespace {

class MazePictureTest : public testing::GameTest {};

int RowsUnlike(SDL_Surface* a, SDL_Surface* b) {
  int rows = 0;
  for (int y = 0; y < a->h; ++y)
    rows += std::memcmp(static_cast<uint8_t*>(a->pixels) + y * a->pitch,
                        static_cast<uint8_t*>(b->pixels) + y * b->pitch,
                        static_cast<size_t>(a->w) * 4) != 0;
  return rows;
}

TEST_F(MazePictureTest, TheKeptPictureDrawsWhatDrawingAfreshDraws) {
  engine::Renderer::Options ro;
  ro.headless = true;
  engine::Renderer kept;
  ASSERT_TRUE(kept.Init(ro));
  StartPlaying();
  BenchGhosts();
  const int dotsAtStart = Record().NibboDotCount;
  engine::GameObject* nibbo = e->Find(names::kNibbo);
  ASSERT_NE(nibbo, nullptr);
  const engine::Vec3 start = nibbo->Position();
  constexpr SDL_Keycode kWays[] = {SDLK_LEFT, SDLK_UP, SDLK_RIGHT, SDLK_DOWN};
  engine::GameObject* camera = e->FindObjectOfType<engine::Camera>() != nullptr
                                   ? &e->FindObjectOfType<engine::Camera>()->gameObject()
                                   : nullptr;
  ASSERT_NE(camera, nullptr);
  float travelled = 0.0f;  // the camera's farthest from where it began, in tiles
  const engine::Vec3 cameraStart = camera->Position();
  int compared = 0;
  for (int frame = 0; frame < 900; ++frame) {
    e->input().BeginFrame();
    if (frame % 90 == 0) {
      if (frame > 0) e->input().KeyUp(kWays[(frame / 90 - 1) % 4]);
      e->input().KeyDown(kWays[(frame / 90) % 4]);
    }
    e->RunFrame(kFrame);
    kept.Draw(*e);
    travelled = std::max(travelled, (camera->Position() - cameraStart).Length());
    if (frame % 45 != 44) continue;
    engine::Renderer fresh;
    ASSERT_TRUE(fresh.Init(ro));
    fresh.Draw(*e);
    SDL_Surface* a = kept.CaptureFrame();
    SDL_Surface* b = fresh.CaptureFrame();
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(RowsUnlike(a, b), 0) << "at frame " << frame;
    SDL_FreeSurface(a);
    SDL_FreeSurface(b);
    ++compared;
  }
  EXPECT_EQ(compared, 20);
  // The comparisons saw dots go and the camera move past the picture's
  // margin (a quarter of the 26 tiles wide view).
  EXPECT_GT(Record().NibboDotCount - dotsAtStart, 10);
  EXPECT_GT((nibbo->Position() - start).Length(), 0.0f);
  EXPECT_GT(travelled, 26.0f / 4.0f);
}

}  // namespace
}  // namespace nibbo
