// The continue screen as the player sees it, in its three states (the video
// loading, the video ready, game over): the final score is shown, the watch
// control is unavailable and says why until the card has loaded, the post
// control comes whole, and no two shown controls or texts overlap, in the
// elements' rects and in the screenshot's pixels. Screenshots go to
// $NIBBO_SHOTS when it is set.
#include <SDL.h>
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "game_fixture.h"
#include "platform/render.h"
#include "platform/ui.h"
#include "rules/state/GameRecord.h"
#include "screens/panels/ContinueManage.h"

namespace nibbo {
namespace {

using engine::Rect;

bool Overlap(const Rect& a, const Rect& b) {
  return a.x < b.x + b.w && b.x < a.x + a.w && a.y < b.y + b.h && b.y < a.y + a.h;
}

class ContinueScreenTest : public testing::GameTest {
 protected:
  void SetUp() override {
    GameTest::SetUp();
    record.Level = 2;
    record.score = 0;
    record.lastScore = 4321;
    record.lives = 0;
    Load("Continue");
  }
  engine::Text* TextOf(const std::string& name) {
    engine::GameObject* o = e->FindAny(name);
    return o != nullptr ? o->GetComponent<engine::Text>() : nullptr;
  }
  // The shown elements of the screen's canvas that a player reads or
  // presses; a button's own label goes with its button.
  std::vector<engine::UiElement*> Shown() {
    std::vector<engine::UiElement*> all;
    e->Find("Continue Canvas")->GetComponentsInChildren(all, false);
    std::vector<engine::UiElement*> out;
    for (engine::UiElement* el : all) {
      if (!el->enabled || !el->Visible()) continue;
      if (auto* t = dynamic_cast<engine::Text*>(el); t != nullptr && t->text.empty()) continue;
      engine::GameObject* parent = el->gameObject().Parent();
      if (parent != nullptr && parent->GetComponent<engine::Button>() != nullptr) continue;
      out.push_back(el);
    }
    return out;
  }
  void ExpectNoOverlap(const char* state) {
    const std::vector<engine::UiElement*> shown = Shown();
    ASSERT_GE(shown.size(), 3u) << state;
    for (size_t i = 0; i < shown.size(); ++i)
      for (size_t j = i + 1; j < shown.size(); ++j)
        EXPECT_FALSE(Overlap(shown[i]->rect, shown[j]->rect))
            << shown[i]->gameObject().name << " and " << shown[j]->gameObject().name << ", "
            << state;
  }
  // A fresh picture of the screen as it stands.
  SDL_Surface* Picture(const char* state) {
    engine::Renderer::Options ro;
    ro.headless = true;
    renderer_ = std::make_unique<engine::Renderer>();
    EXPECT_TRUE(renderer_->Init(ro));
    renderer_->Draw(*e);
    if (const char* shots = std::getenv("NIBBO_SHOTS"))
      renderer_->SaveScreenshot(fmt::format("{}/continue_{}.png", shots, state));
    return renderer_->CaptureFrame();
  }
  std::unique_ptr<engine::Renderer> renderer_;
};

int Bright(SDL_Surface* s, const Rect& r) {
  int n = 0;
  for (int y = static_cast<int>(r.y); y < static_cast<int>(r.y + r.h); ++y)
    for (int x = static_cast<int>(r.x); x < static_cast<int>(r.x + r.w); ++x) {
      uint8_t cr, cg, cb;
      SDL_GetRGB(
          *reinterpret_cast<uint32_t*>(static_cast<uint8_t*>(s->pixels) + y * s->pitch + x * 4),
          s->format, &cr, &cg, &cb);
      n += cr > 200 && cg > 200 && cb > 200;
    }
  return n;
}

TEST_F(ContinueScreenTest, ThreeStatesEachReadableAndNothingDrawnThroughAnother) {
  engine::Button* watch = e->FindAny("Watch Button")->GetComponent<engine::Button>();
  engine::Text* watchLabel = TextOf("Watch Button Label");
  engine::Text* note = TextOf("Watch Note");
  engine::GameObject* post = e->FindAny("Post Score Button");
  ASSERT_NE(watch, nullptr);
  ASSERT_NE(note, nullptr);
  ASSERT_NE(post, nullptr);
  EXPECT_EQ(TextOf("Final Score Text")->text, "FINAL SCORE  4321");
  // Every control of the screen, shown now or later, has a place no other
  // takes: one never lies under another whatever the state.
  std::vector<engine::Button*> controls;
  e->Find("Continue Canvas")->GetComponentsInChildren(controls, true);
  ASSERT_EQ(controls.size(), 3u);
  for (size_t i = 0; i < controls.size(); ++i)
    for (size_t j = i + 1; j < controls.size(); ++j)
      EXPECT_FALSE(Overlap(controls[i]->rect, controls[j]->rect))
          << controls[i]->gameObject().name << " and " << controls[j]->gameObject().name;

  // The card is still loading: the control is there but cannot be taken,
  // and the screen says why.
  Frames(5);
  EXPECT_FALSE(watch->Clickable());
  EXPECT_EQ(note->text, "The video is loading...");
  EXPECT_FALSE(post->activeSelf());
  std::string error;
  EXPECT_FALSE(e->ui().Click("Watch Button", error));
  ExpectNoOverlap("loading");
  SDL_Surface* loading = Picture("loading");
  ASSERT_NE(loading, nullptr);
  // The greyed label: no white letters on the control yet.
  EXPECT_LT(Bright(loading, watch->rect), 40);  // a star or two of the sky
  SDL_FreeSurface(loading);

  // Loaded: the same control, now available.
  ASSERT_TRUE(RunUntil([&] { return watch->Clickable(); }, 200));
  EXPECT_EQ(note->text, "");
  EXPECT_EQ(watchLabel->text, "Watch to continue");
  ExpectNoOverlap("ready");
  SDL_Surface* ready = Picture("ready");
  EXPECT_GT(Bright(ready, watch->rect), 100);
  SDL_FreeSurface(ready);

  // Game over: the offer goes, the post control comes whole (frame and
  // label) in a place of its own.
  ASSERT_TRUE(RunUntil([&] { return TextOf("GameoverText")->enabled; }, 700));
  Frames(1);
  EXPECT_TRUE(post->ActiveInHierarchy());
  EXPECT_TRUE(TextOf("Post Score Button Label")->Visible());
  EXPECT_TRUE(TextOf("Final Score Text")->Visible());
  ExpectNoOverlap("game over");
  SDL_Surface* over = Picture("gameover");
  const Rect postRect = post->GetComponent<engine::Button>()->rect;
  EXPECT_GT(Bright(over, postRect), 100) << "the post control's label";
  // The watch control is gone with its label: nothing white where it was,
  // outside the post control.
  const Rect watchOnly{watch->rect.x, watch->rect.y, watch->rect.w, postRect.y - watch->rect.y};
  EXPECT_LT(Bright(over, watchOnly), 40);
  SDL_FreeSurface(over);
}

}  // namespace
}  // namespace nibbo
