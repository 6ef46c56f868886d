// Every line of the credits is drawn inside the view and inside the dark
// backing it sits on, measured at the width the font really draws it.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include "game_fixture.h"
#include "platform/render.h"
#include "platform/ui.h"

namespace nibbo {
namespace {

class PagesFitTest : public testing::GameTest {};

TEST_F(PagesFitTest, TheCreditsStayInsideTheirBackingsAndTheView) {
  Load("credits");
  Frames(1);
  engine::Renderer::Options ro;
  ro.headless = true;  // 1280 x 720: one output pixel a logical pixel
  engine::Renderer r;
  ASSERT_TRUE(r.Init(ro));
  r.Draw(*e);
  if (const char* shots = std::getenv("NIBBO_SHOTS"))
    r.SaveScreenshot(std::string(shots) + "/credits.png");
  std::vector<engine::Text*> texts;
  e->Find("Credits Canvas")->GetComponentsInChildren(texts, false);
  std::vector<engine::Image*> images;
  e->Find("Credits Canvas")->GetComponentsInChildren(images, false);
  std::vector<engine::Rect> backings;
  for (engine::Image* i : images)
    if (i->gameObject().name.find("Backing") != std::string::npos) backings.push_back(i->rect);
  ASSERT_EQ(backings.size(), 2u);
  constexpr float kMargin = 8.0f;  // between a line's end and its backing's edge
  int measured = 0;
  float rightmost = 0;
  for (engine::Text* t : texts) {
    if (t->text.empty() || t->gameObject().Parent()->GetComponent<engine::Button>() != nullptr)
      continue;
    const auto* img =
        r.assets().Text(t->text, t->fontSize, t->wrap ? static_cast<int>(t->rect.w) : 0, t->align);
    ASSERT_NE(img, nullptr) << t->text;
    const float w = static_cast<float>(img->w);
    const float left =
        t->align == engine::TextAlign::Left ? t->rect.x : t->rect.x + (t->rect.w - w) / 2.0f;
    const float right = left + w;
    rightmost = std::max(rightmost, right);
    EXPECT_GE(left, 0.0f) << t->text;
    EXPECT_LE(right, engine::kViewWidth - 24.0f) << t->text;
    for (const engine::Rect& b : backings) {
      const float mid = t->rect.y + t->rect.h / 2.0f;
      if (t->rect.x < b.x || t->rect.x >= b.x + b.w || mid < b.y || mid > b.y + b.h) continue;
      EXPECT_LE(right, b.x + b.w - kMargin) << t->gameObject().name << ": " << t->text;
    }
    ++measured;
  }
  EXPECT_GT(measured, 40);
  RecordProperty("rightmost", std::to_string(rightmost));
}

}  // namespace
}  // namespace nibbo
