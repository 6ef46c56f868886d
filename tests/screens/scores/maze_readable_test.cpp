// The maze as the player reads it while playing: the camera glides at a
// steady pace over the Nibbo's tile rests, frightened ghosts stand out from
// floor and walls in the picture, and pop-ups won on one spot are stacked.
#include <SDL.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include "actors/effects/CameraClamp.h"
#include "game_fixture.h"
#include "platform/render.h"
#include "platform/settings.h"
#include "platform/sprite.h"
#include "rules/state/GameManager.h"
#include "rules/state/Look.h"
#include "rules/state/Names.h"
#include "scenes/common.h"
#include "scenes/hud.h"
#include "scenes/looks.h"
#include "scenes/maze_view.h"

namespace nibbo {
namespace {

using engine::Color;
using engine::Vec2;

double Linear(uint8_t c) {
  const double s = c / 255.0;
  return s <= 0.04045 ? s / 12.92 : std::pow((s + 0.055) / 1.055, 2.4);
}
double Luminance(Color c) {
  return 0.2126 * Linear(c.r) + 0.7152 * Linear(c.g) + 0.0722 * Linear(c.b);
}
// The WCAG contrast ratio: 1 for the same brightness, 21 for black on white.
double Contrast(Color a, Color b) {
  const double la = Luminance(a);
  const double lb = Luminance(b);
  return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}
Color Times(Color c, Color by) {
  return {static_cast<uint8_t>(c.r * by.r / 255), static_cast<uint8_t>(c.g * by.g / 255),
          static_cast<uint8_t>(c.b * by.b / 255), 255};
}
Color ColorAt(SDL_Surface* s, int x, int y) {
  x = std::clamp(x, 0, s->w - 1);
  y = std::clamp(y, 0, s->h - 1);
  uint8_t r, g, b;
  SDL_GetRGB(*reinterpret_cast<uint32_t*>(static_cast<uint8_t*>(s->pixels) + y * s->pitch + x * 4),
             s->format, &r, &g, &b);
  return {r, g, b, 255};
}

class MazeReadableTest : public testing::GameTest {};

// The Nibbo rests a tick on every tile; a camera stuck to it stood still on
// those frames, about six judders a second. Gliding, it never stops while
// the Nibbo runs, and stays inside its bounds.
TEST_F(MazeReadableTest, TheCameraGlidesOverTheTileRests) {
  Look::SetView(e->settings(), CameraView::Follow);
  StartPlaying();
  BenchGhosts();
  engine::GameObject& cam = e->FindObjectOfType<engine::Camera>()->gameObject();
  engine::GameObject* nibbo = e->Find(names::kNibbo);
  e->input().KeyDown(SDLK_LEFT);
  std::vector<float> steps;
  float last = cam.Position().x;
  float nibboFrom = nibbo->Position().x;
  for (int frame = 0; frame < 90; ++frame) {
    e->input().BeginFrame();
    e->RunFrame(kFrame);
    const engine::Vec3 at = cam.Position();
    EXPECT_GE(at.x, CameraClamp::kMinX);
    EXPECT_LE(at.y, CameraClamp::kMaxY);
    if (frame >= 30) steps.push_back(last - at.x);
    last = at.x;
  }
  ASSERT_GT(nibboFrom - nibbo->Position().x, 5.0f) << "the Nibbo ran along the corridor";
  float mean = 0;
  for (float s : steps) mean += s / static_cast<float>(steps.size());
  ASSERT_GT(mean, 0.05f);
  const float slowest = *std::min_element(steps.begin(), steps.end());
  EXPECT_GT(slowest, 0.6f * mean) << "the camera stalled: " << slowest << " of " << mean;
}

// Frightened ghosts run in the dark as much as in the light. Measured in the
// picture, a frightened ghost's body keeps a contrast of at least 3:1
// against the floor and the walls' fill, lit or in the dark, and its outline
// at least 2.5:1 against the walls' bright rim. (The old navy look, dimmed
// by the dark, had 1.2:1 against the dark floor.)
TEST_F(MazeReadableTest, FrightenedGhostsStandOutFromFloorAndWalls) {
  constexpr double kBodyContrast = 3.0;
  constexpr double kOutlineContrast = 2.5;
  Look::SetView(e->settings(), CameraView::Follow);
  StartPlaying();
  GameManager::instance(*e)->ScareGhosts();
  Frames(3);
  engine::Renderer::Options ro;
  ro.headless = true;
  engine::Renderer r;
  ASSERT_TRUE(r.Init(ro));
  r.Draw(*e);
  SDL_Surface* frame = r.CaptureFrame();
  ASSERT_NE(frame, nullptr);
  if (const char* shots = std::getenv("NIBBO_SHOTS"))
    r.SaveScreenshot(std::string(shots) + "/maze_frightened.png");

  const MazeView& walls = *e->FindObjectOfType<MazeView>();
  const Color ambient{0x48, 0x4e, 0x70, 255};  // the light's dark, as the maze sets it
  const Color floor = e->FindObjectOfType<engine::Camera>()->background;
  const Color around[] = {floor, Times(floor, ambient), walls.fill, Times(walls.fill, ambient)};
  const Color rims[] = {walls.rim, Times(walls.rim, ambient)};
  const engine::Camera& camera = *e->FindObjectOfType<engine::Camera>();
  int measured = 0;
  for (const char* name : {"blinky", "pinky", "inky", "clyde"}) {
    engine::GameObject* g = e->Find(name);
    const Vec2 at = engine::DrawPosition(*g, e->clock().FixedAlpha()).xy();
    const float px = engine::kViewHeight / (2.0f * camera.orthographicSize);
    const float size = 1.6f * px;
    const Vec2 c = scene::WorldToView(camera, at);
    if (!scene::kPlayField.Contains(c)) continue;
    // In the sprite's own 64-unit grid: the body left of the eyes, and the
    // outline along the left edge.
    auto spot = [&](float u, float v) {
      return std::pair{static_cast<int>(c.x - size / 2 + u / 64.0f * size),
                       static_cast<int>(c.y - size / 2 + v / 64.0f * size)};
    };
    const auto [bx, by] = spot(17, 34);
    const Color body = ColorAt(frame, bx, by);
    Color outline = body;
    const auto [ox, oy] = spot(11.5f, 38);
    for (int dx = -2; dx <= 2; ++dx)
      if (Luminance(ColorAt(frame, ox + dx, oy)) > Luminance(outline))
        outline = ColorAt(frame, ox + dx, oy);
    for (const Color& a : around)
      EXPECT_GE(Contrast(body, a), kBodyContrast)
          << name << " body " << int{body.r} << "," << int{body.g} << "," << int{body.b}
          << " against " << int{a.r} << "," << int{a.g} << "," << int{a.b};
    for (const Color& a : rims)
      EXPECT_GE(Contrast(outline, a), kOutlineContrast)
          << name << " outline " << int{outline.r} << "," << int{outline.g} << ","
          << int{outline.b};
    ++measured;
  }
  EXPECT_GE(measured, 3) << "ghosts in the picture";
  SDL_FreeSurface(frame);
}

// A station's points, a cherry's and a ghost's, won on one spot at once.
TEST_F(MazeReadableTest, PopUpsOnOneSpotAreStacked) {
  StartPlaying();
  std::vector<engine::GameObject*> pops;
  for (const char* text : {"500", "200", "1600"})
    pops.push_back(&e->Instantiate(scene::ScorePopup(text, scene::kGold), {10, 10, 0}));
  Frames(1);
  for (size_t i = 0; i < pops.size(); ++i)
    for (size_t j = i + 1; j < pops.size(); ++j) {
      const float dy = std::abs(pops[i]->Position().y - pops[j]->Position().y);
      EXPECT_GE(dy, 0.85f) << "pop-ups " << i << " and " << j << " overlap";
    }
}

}  // namespace
}  // namespace nibbo
