/*
 * Runs an Animator inside an Engine, mostly in steps of 1/60 s, and checks its parameters, current
 * clip and frame, and the sprite names it puts out. The fixture's sink collects those names in
 * order, so a test sees which pictures came up. At 10 pictures a second, each lasts six engine
 * frames.
 */
#include "platform/animator.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/engine.h"
#include "platform/log.h"
#include "platform/sprite.h"

namespace engine {
namespace {

constexpr double kFrame = 1.0 / 60.0;

using Names = std::vector<std::string>;

struct AnimatorTest : ::testing::Test {
  void SetUp() override {
    SetLogToStderr(false);
    ClearLogHistory();
    anim.output = [this](const std::string& sprite) { shown.push_back(sprite); };
  }
  void Frames(int n) {
    for (int i = 0; i < n; ++i) e.RunFrame(kFrame);
  }
  // The engine comes before the two references because members are initialised in this order and
  // both refer to things made by it.
  Engine e;
  GameObject& obj = e.CreateObject("nibbo");
  Animator& anim = obj.AddComponent<Animator>();
  Names shown;
};

TEST_F(AnimatorTest, ParametersRoundTripAndTriggersFireOnce) {
  anim.SetFloat("DirX", -1.0f);
  anim.SetBool("Run", true);
  anim.SetBool("Run_White", false);
  EXPECT_EQ(anim.GetFloat("DirX"), -1.0f);
  EXPECT_TRUE(anim.GetBool("Run"));
  EXPECT_FALSE(anim.GetBool("Run_White"));
  // Unknown and differently cased names read as zero, quietly.
  EXPECT_EQ(anim.GetFloat("dirx"), 0.0f);
  EXPECT_FALSE(anim.GetBool("Nope"));
  EXPECT_FALSE(anim.ConsumeTrigger("Nope"));
  EXPECT_TRUE(TakeLogLines().empty());

  // A trigger stays set until consumed or reset: the first read takes it, so the second finds
  // nothing.
  anim.SetTrigger("Die");
  EXPECT_TRUE(anim.ConsumeTrigger("Die"));
  EXPECT_FALSE(anim.ConsumeTrigger("Die"));
  anim.SetTrigger("Attack");
  anim.ResetTrigger("Attack");
  EXPECT_FALSE(anim.ConsumeTrigger("Attack"));
}

TEST_F(AnimatorTest, RulePicksTheClipFromTheDirection) {
  for (const char* dir : {"Right", "Left", "Up", "Down"})
    anim.AddClip(dir, {std::string(dir) + "0", std::string(dir) + "1"}, 10.0f);
  anim.rule = [](Animator& a) -> std::string_view {
    if (a.GetFloat("DirX") > 0) return "Right";
    if (a.GetFloat("DirX") < 0) return "Left";
    if (a.GetFloat("DirY") > 0) return "Up";
    if (a.GetFloat("DirY") < 0) return "Down";
    return {};  // standing still keeps the last facing
  };
  struct Case {
    float dirX, dirY;
    const char* clip;
  };
  // The rows share one animator, so their order matters: the first expects Right, the first clip
  // added, as the rule names none; the fourth keeps Up from the third.
  for (const Case& c : {Case{0, 0, "Right"}, Case{-1, 0, "Left"}, Case{0, 1, "Up"},
                        Case{0, 0, "Up"}, Case{0, -1, "Down"}, Case{1, 0, "Right"}}) {
    anim.SetFloat("DirX", c.dirX);
    anim.SetFloat("DirY", c.dirY);
    Frames(12);  // into the second frame of a new clip; on to the fourth step of a kept one
    EXPECT_EQ(anim.CurrentClip(), c.clip) << c.dirX << "," << c.dirY;
    // A new clip's first engine frame only shows picture 0, so 12 frames advance it 11/60 s, to
    // step 1. The kept Up clip reaches 23/60 s, step 3, and 3 mod 2 is 1 again.
    EXPECT_EQ(anim.CurrentFrame(), 1);
  }
  EXPECT_EQ(shown, (Names{"Right0", "Right1", "Left0", "Left1", "Up0", "Up1", "Up0", "Up1", "Down0",
                          "Down1", "Right0", "Right1"}));
}

TEST_F(AnimatorTest, FramesFollowGameTimeAndHoldWhilePaused) {
  anim.AddClip("Walk", {"w0", "w1", "w2"}, 10.0f);
  Frames(1);
  EXPECT_EQ(shown, (Names{"w0"}));
  Frames(6);  // 0.1 s
  EXPECT_EQ(anim.CurrentFrame(), 1);
  e.SetTimeScale(0.0f);
  Frames(30);
  EXPECT_EQ(anim.CurrentFrame(), 1);
  e.SetTimeScale(1.0f);
  Frames(12);  // 0.3 s in all: round to the start again
  EXPECT_EQ(anim.CurrentFrame(), 0);
  EXPECT_EQ(shown, (Names{"w0", "w1", "w2", "w0"}));
  EXPECT_FALSE(anim.ClipFinished());
}

TEST_F(AnimatorTest, NonLoopingClipHoldsItsLastFrameAndFinishes) {
  anim.AddClip("Idle", {"idle"}, 1.0f);
  anim.AddClip("Die", {"d0", "d1", "d2"}, 10.0f, false);
  Frames(1);
  anim.Play("Die");
  Frames(12);  // 0.2 s: the last frame has only just come up
  EXPECT_EQ(anim.CurrentFrame(), 2);
  EXPECT_FALSE(anim.ClipFinished());
  // The last picture also gets its full 0.1 s, so the clip finishes 0.3 s, or 18 frames, after
  // Play.
  Frames(6);
  EXPECT_TRUE(anim.ClipFinished());
  Frames(60);
  EXPECT_EQ(anim.CurrentFrame(), 2);
  EXPECT_EQ(shown, (Names{"idle", "d0", "d1", "d2"}));
}

TEST_F(AnimatorTest, EventFiresEachTimeItsFrameIsReached) {
  anim.AddClip("Walk", {"w0", "w1", "w2", "w3"}, 10.0f);
  int steps = 0;
  anim.AddEvent("Walk", 2, [&steps] { ++steps; });
  Frames(1);
  e.RunFrame(0.35);  // a long frame passes frame 2 without stopping on it
  EXPECT_EQ(steps, 1);
  // The clip is now at 0.45 s, step 4, which is frame 0; the next 0.2 s lead to step 6, frame 2
  // again.
  e.RunFrame(0.1);
  EXPECT_EQ(steps, 1);
  e.RunFrame(0.2);  // next time round
  EXPECT_EQ(steps, 2);
}

// Does without the fixture, whose SetUp would install a sink.
TEST(AnimatorSprite, WithoutASinkItDrivesTheSpriteRenderer) {
  Engine e;
  e.RegisterScene("s", [](Engine& en) {
    GameObject& o = en.CreateObject("ghost");
    o.AddComponent<SpriteRenderer>();
    o.AddComponent<Animator>().AddClip("Float", {"ghost_a", "ghost_b"}, 10.0f);
  });
  e.LoadSceneNow("s");
  e.RunFrame(kFrame);
  EXPECT_EQ(e.Find("ghost")->GetComponent<SpriteRenderer>()->sprite, "ghost_a");
}

}  // namespace
}  // namespace engine
