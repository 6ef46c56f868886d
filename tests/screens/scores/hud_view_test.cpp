// The heads-up display never hides the play: over a scripted level, in
// both views and at three window shapes, every label lies in the HUD's own
// bands and the Nibbo, the stations and the maze's edges are drawn inside
// the play field, as the screenshot's pixels show. Screenshots go to
// $NIBBO_SHOTS when it is set, for a person to look at.
#include <SDL.h>
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include "actors/player/PlayerController.h"
#include "game_fixture.h"
#include "platform/render.h"
#include "platform/settings.h"
#include "platform/sprite.h"
#include "platform/ui.h"
#include "rules/maze/MazeLayout.h"
#include "rules/state/GameRecord.h"
#include "rules/state/Look.h"
#include "rules/state/Names.h"
#include "scenes/hud.h"

namespace nibbo {
namespace {

using engine::Rect;
using engine::Vec2;

bool Overlap(const Rect& a, const Rect& b) {
  return a.x < b.x + b.w && b.x < a.x + a.w && a.y < b.y + b.h && b.y < a.y + a.h;
}
bool Inside(const Rect& inner, const Rect& outer) {
  return inner.x >= outer.x && inner.y >= outer.y && inner.x + inner.w <= outer.x + outer.w &&
         inner.y + inner.h <= outer.y + outer.h;
}
std::string Show(const Rect& r) {
  return fmt::format("{{{},{},{},{}}}", r.x, r.y, r.w, r.h);
}

struct Shape {
  const char* name;
  int width, height;
} constexpr kShapes[] = {{"4x3", 1024, 768}, {"16x9", 1280, 720}, {"21x9", 1680, 720}};

uint32_t PixelAt(SDL_Surface* s, int x, int y) {
  x = std::clamp(x, 0, s->w - 1);
  y = std::clamp(y, 0, s->h - 1);
  return *reinterpret_cast<uint32_t*>(static_cast<uint8_t*>(s->pixels) + y * s->pitch + x * 4);
}
engine::Color ColorAt(SDL_Surface* s, int x, int y) {
  uint8_t r, g, b, a;
  SDL_GetRGBA(PixelAt(s, x, y), s->format, &r, &g, &b, &a);
  return {r, g, b, a};
}

class HudViewTest : public testing::GameTest {
 protected:
  engine::Camera& Cam() { return *e->FindObjectOfType<engine::Camera>(); }
  // A world rect (centre, size) as drawn in the logical view.
  Rect Drawn(Vec2 center, Vec2 size) {
    const Vec2 a = scene::WorldToView(Cam(), {center.x - size.x / 2, center.y + size.y / 2});
    const Vec2 b = scene::WorldToView(Cam(), {center.x + size.x / 2, center.y - size.y / 2});
    return {a.x, a.y, b.x - a.x, b.y - a.y};
  }
  // The Nibbo stands at `tile`, held there, until the camera has settled.
  void Stand(layout::TileXY tile) {
    engine::GameObject* nibbo = e->Find(names::kNibbo);
    nibbo->GetComponent<PlayerController>()->enabled = false;
    nibbo->SetPosition({static_cast<float>(tile.x), static_cast<float>(tile.y), 0.0f});
    Frames(120);
  }
  // Every shown element of the labels' canvases.
  std::vector<engine::UiElement*> HudElements() {
    std::vector<engine::UiElement*> out;
    for (const char* canvas : {"HUD Canvas", "Alert Canvas"}) {
      engine::GameObject* c = e->Find(canvas);
      if (c == nullptr) continue;
      std::vector<engine::UiElement*> all;
      c->GetComponentsInChildren(all, false);
      for (engine::UiElement* el : all)
        if (el->Visible() && el->enabled && el->rect.w > 0 && el->rect.h > 0) out.push_back(el);
    }
    return out;
  }
};

TEST_F(HudViewTest, NoLabelLiesOnThePlayAndTheMazeIsSeenWhole) {
  const char* shots = std::getenv("NIBBO_SHOTS");
  const Rect field = scene::kPlayField;
  for (CameraView view : {CameraView::Follow, CameraView::Whole}) {
    const bool follow = view == CameraView::Follow;
    Look::SetView(e->settings(), view);
    StartPlaying();
    BenchGhosts();
    // The air lock open, so its alert and its lever are on screen too.
    Record().Taskcount = 4;
    // Every station, the maze's four corners and the lever.
    std::vector<layout::TileXY> spots;
    for (const layout::Station& s : layout::kStations) spots.push_back(s.at);
    for (layout::TileXY t : layout::kEnergizers) spots.push_back(t);
    spots.push_back(layout::kAirLockSwitch);
    for (layout::TileXY spot : spots) {
      Stand(spot);
      const std::string where =
          fmt::format("{} at {},{}", follow ? "follow" : "whole", spot.x, spot.y);
      const std::vector<engine::UiElement*> hud = HudElements();
      ASSERT_GT(hud.size(), 10u) << where;
      for (engine::UiElement* el : hud)
        EXPECT_FALSE(Overlap(el->rect, field))
            << el->gameObject().name << " " << Show(el->rect) << " lies on the play, " << where;

      const Vec2 at{static_cast<float>(spot.x), static_cast<float>(spot.y)};
      const Rect nibbo = Drawn(at, {1.6f, 1.6f});
      EXPECT_TRUE(Inside(nibbo, field)) << "the Nibbo " << Show(nibbo) << ", " << where;
      // Each station with its cost above it: whole wherever the Nibbo stands
      // in the whole view, and whenever the Nibbo is at it when following.
      for (const layout::Station& s : layout::kStations) {
        const Vec2 c{static_cast<float>(s.at.x), static_cast<float>(s.at.y)};
        const Rect station = Drawn({c.x, c.y + 0.36f}, {1.6f, 2.22f});
        if (follow && (s.at.x != spot.x || s.at.y != spot.y)) continue;
        EXPECT_TRUE(Inside(station, field)) << "station " << Show(station) << ", " << where;
        for (engine::UiElement* el : hud)
          EXPECT_FALSE(Overlap(el->rect, station)) << el->gameObject().name << ", " << where;
      }
      // The nearest corner tile of the maze, to its outer edge.
      const Vec2 corner{spot.x < 24 ? 1.0f : 48.0f, spot.y < 16 ? 1.0f : 31.0f};
      if (std::abs(corner.x - at.x) < 3 && std::abs(corner.y - at.y) < 3) {
        EXPECT_TRUE(Inside(Drawn(corner, {1.0f, 1.0f}), field)) << "corner, " << where;
      }

      // In pixels, at each window shape: the Nibbo shows (its green face,
      // not a band), and the bands are solid where the world runs under them.
      for (const Shape& shape : kShapes) {
        engine::Renderer::Options ro;
        ro.headless = true;
        ro.width = shape.width;
        ro.height = shape.height;
        engine::Renderer r;
        ASSERT_TRUE(r.Init(ro));
        r.Draw(*e);
        SDL_Surface* frame = r.CaptureFrame();
        ASSERT_NE(frame, nullptr);
        const Rect vp = r.ViewportPixels();
        const float k = vp.w / engine::kViewWidth;
        auto px = [&](Vec2 logical) {
          return std::pair{static_cast<int>(vp.x + logical.x * k),
                           static_cast<int>(vp.y + logical.y * k)};
        };
        const auto [nx, ny] = px({nibbo.x + nibbo.w * 0.3f, nibbo.y + nibbo.h * 0.5f});
        const engine::Color face = ColorAt(frame, nx, ny);
        EXPECT_GT(face.g, 120) << "the Nibbo is not seen at " << nx << "," << ny << ", " << where
                               << " " << shape.name;
        // Spots of the bands where no label is.
        for (Vec2 band : {Vec2{field.x / 2, 600}, Vec2{engine::kViewWidth - field.x / 2, 640},
                          Vec2{200, engine::kViewHeight - field.y / 4}, Vec2{200, field.y / 2}}) {
          const auto [bx, by] = px(band);
          const engine::Color c = ColorAt(frame, bx, by);
          EXPECT_EQ(c.r, scene::kHudBandColor.r) << where << " " << shape.name;
          EXPECT_EQ(c.b, scene::kHudBandColor.b) << where << " " << shape.name;
        }
        if (shots != nullptr && spot.x == layout::kStations[0].at.x &&
            spot.y == layout::kStations[0].at.y) {
          r.SaveScreenshot(
              fmt::format("{}/maze_{}_{}.png", shots, follow ? "follow" : "whole", shape.name));
        }
        SDL_FreeSurface(frame);
      }
    }
  }
}

TEST_F(HudViewTest, TheAirLockAlertIsOnScreenAndPointsToTheLever) {
  Look::SetView(e->settings(), CameraView::Follow);
  StartPlaying();
  BenchGhosts();
  Stand({24, 2});  // the bottom of the maze, far below the lever
  engine::GameObject* alert = e->FindAny("Maze Alert");
  ASSERT_NE(alert, nullptr);
  EXPECT_FALSE(alert->ActiveInHierarchy());
  Record().Taskcount = 4;
  Frames(2);
  ASSERT_TRUE(alert->ActiveInHierarchy());
  auto* text = e->FindAny("Maze Alert Text")->GetComponent<engine::Text>();
  ASSERT_NE(text, nullptr);
  EXPECT_EQ(text->text, "AIR LOCK OPEN - PULL THE LEVER!");
  EXPECT_TRUE(text->Visible());
  EXPECT_TRUE(Inside(text->rect, {0, 0, engine::kViewWidth, engine::kViewHeight}));
  EXPECT_FALSE(Overlap(text->rect, scene::kPlayField));
  auto* pointer = e->FindAny("Maze Alert Pointer")->GetComponent<scene::OffScreenPointer>();
  ASSERT_NE(pointer, nullptr);
  Vec2 at;
  int octant = -1;
  ASSERT_TRUE(pointer->Placement(at, octant));
  EXPECT_EQ(octant, 2) << "straight up to the lever";
  EXPECT_FALSE(scene::kPlayField.Contains(at));
  EXPECT_LT(at.y, scene::kPlayField.y);

  // In pixels: the alert's red in the band under the field.
  engine::Renderer::Options ro;
  ro.headless = true;
  engine::Renderer r;
  ASSERT_TRUE(r.Init(ro));
  r.Draw(*e);
  SDL_Surface* frame = r.CaptureFrame();
  ASSERT_NE(frame, nullptr);
  int red = 0;
  for (int y = static_cast<int>(text->rect.y); y < static_cast<int>(text->rect.y + text->rect.h);
       ++y)
    for (int x = 400; x < 880; ++x) {
      const engine::Color c = ColorAt(frame, x, y);
      red += c.r > 200 && c.g < 130 && c.b < 130;
    }
  EXPECT_GT(red, 300) << "the alert's letters";
  // And the arrow, drawn in the top band where it points up to the lever.
  int arrow = 0;
  for (int y = static_cast<int>(at.y) - 18; y < static_cast<int>(at.y) + 18; ++y)
    for (int x = static_cast<int>(at.x) - 18; x < static_cast<int>(at.x) + 18; ++x) {
      const engine::Color c = ColorAt(frame, x, y);
      arrow += c.r > 200 && c.g < 130 && c.b < 130;
    }
  EXPECT_GT(arrow, 150) << "the arrow at " << at.x << "," << at.y;
  if (const char* shots = std::getenv("NIBBO_SHOTS"))
    r.SaveScreenshot(fmt::format("{}/maze_alert_follow.png", shots));
  SDL_FreeSurface(frame);

  // Beside the lever the pointer goes: the lever itself is seen.
  Stand(layout::kAirLockSwitch);
  EXPECT_FALSE(pointer->Placement(at, octant));
}

}  // namespace
}  // namespace nibbo
