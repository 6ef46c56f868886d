/*
 * Checks the settings screen as opened from the menu and from the pause screen: what it stores,
 * how it captures keys, and when its light and camera choices reach the maze. It works through
 * named buttons and reads back canvases, labels, preferences and scene objects. Escape peels off
 * one layer at a time, from key capture to settings to the screen beneath, so the order of presses
 * in a test decides which layer each one closes.
 */
#include <string>

#include "actors/effects/CameraClamp.h"
#include "game_fixture.h"
#include "platform/prefs.h"
#include "platform/render.h"
#include "platform/settings.h"
#include "platform/ui.h"
#include "rules/state/Controls.h"
#include "screens/panels/GameGUINavigation.h"

namespace nibbo {
namespace {

class SettingsScreenTest : public testing::GameTest {
 protected:
  // Runs a frame after the click so that callers can read its effect at once, and returns the
  // result so that a test can stop on a missing button.
  bool Click(const std::string& name) {
    std::string error;
    const bool ok = e->ui().Click(name, error);
    Frames(1);
    return ok;
  }
  bool Shown(const std::string& canvas) {
    auto* c = Component<engine::Canvas>(canvas);
    return c != nullptr && c->Shown();
  }
  std::string TextOf(const std::string& name) {
    auto* t = Component<engine::Text>(name);
    return t != nullptr ? t->text : "<none>";
  }
};

TEST_F(SettingsScreenTest, TheMenuOpensItAndItsChangesAreStored) {
  Load("menu");
  Frames(1);
  ASSERT_TRUE(Click("Settings Button"));
  ASSERT_TRUE(Shown("Settings Canvas"));
  EXPECT_EQ(e->ui().Focused()->name, "Music Up Button");
  ASSERT_TRUE(Click("Music Down Button"));
  ASSERT_TRUE(Click("Music Down Button"));
  EXPECT_EQ(TextOf("Music Value"), "80%");
  ASSERT_TRUE(Click("View Button"));
  EXPECT_EQ(TextOf("View Button Label"), "Camera: whole maze");
  // The preferences hold the plain number behind the label: 80 for "80%", and 1 for the whole-maze
  // camera.
  EXPECT_EQ(e->prefs().GetInt("settings.music_volume"), 80);
  EXPECT_EQ(e->prefs().GetInt("settings.view"), 1);

  // A key button waits for the next key; the Enter that pressed it is not it.
  e->ui().Focus("Key Up 1 Button");
  PressKey(SDLK_RETURN);
  ASSERT_TRUE(Shown("Key Capture Canvas"));
  PressKey(SDLK_i);
  EXPECT_FALSE(Shown("Key Capture Canvas"));
  EXPECT_EQ(TextOf("Key Up 1 Button Label"), "I");
  // Keys are counted from 0 here but from 1 in the button names, so slot 0 is "Key Up 1 Button".
  EXPECT_EQ(e->settings().Keys().At(Id(Action::Up), 0), SDLK_i);
  EXPECT_EQ(e->ui().Focused()->name, "Key Up 1 Button");

  // A clash is refused with a word, and Escape while waiting keeps the key
  // and the screen.
  ASSERT_TRUE(Click("Key Down 1 Button"));
  PressKey(SDLK_i);
  EXPECT_EQ(TextOf("Settings Message"), "I is taken by Up");
  EXPECT_EQ(TextOf("Key Down 1 Button Label"), "Down");
  ASSERT_TRUE(Click("Key Down 1 Button"));
  PressKey(SDLK_ESCAPE);
  EXPECT_FALSE(Shown("Key Capture Canvas"));
  EXPECT_TRUE(Shown("Settings Canvas"));

  PressKey(SDLK_ESCAPE);
  EXPECT_FALSE(Shown("Settings Canvas"));
  EXPECT_TRUE(Shown("Menu Canvas"));
  EXPECT_EQ(e->ui().Focused()->name, "Settings Button");
}

TEST_F(SettingsScreenTest, TheLightAndTheCameraReachTheNextMaze) {
  // Shows that the light and the camera clamp are there before the change, so their absence in the
  // second maze comes from the settings.
  Load("Skelvar_maze");
  EXPECT_NE(e->FindAny("Light Map"), nullptr);
  EXPECT_NE(e->FindObjectOfType<CameraClamp>(), nullptr);
  Load("menu");
  Frames(1);
  ASSERT_TRUE(Click("Settings Button"));
  ASSERT_TRUE(Click("Light Button"));
  ASSERT_TRUE(Click("View Button"));
  Load("Skelvar_maze");
  EXPECT_EQ(e->FindAny("Light Map"), nullptr);
  EXPECT_EQ(e->FindObjectOfType<CameraClamp>(), nullptr);
}

// Changed on the pause screen, the light and the camera stay as they are
// while play stands still and change as soon as it resumes, both ways.
TEST_F(SettingsScreenTest, TheLightAndTheCameraChangedInPauseApplyWhenPlayResumes) {
  StartPlaying();
  auto* camera = e->FindObjectOfType<engine::Camera>();
  const float followSize = camera->orthographicSize;
  // Looks the clamp up on every call, since a change may remove or add it. One that is missing and
  // one that is switched off both count as not following.
  auto following = [&] {
    auto* clamp = e->FindObjectOfType<CameraClamp>();
    return clamp != nullptr && clamp->enabled;
  };
  ASSERT_TRUE(following());
  ASSERT_NE(e->FindAny("Light Map"), nullptr);
  // Round 0 starts lit and following and must end with neither; round 1 starts there and must
  // bring both back. Hence following is expected in round 0 before resuming and in round 1 after
  // it.
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    const bool wasLit = e->FindAny("Light Map") != nullptr;
    PressKey(SDLK_ESCAPE);
    ASSERT_TRUE(Click("Settings Button"));
    ASSERT_TRUE(Click("Light Button"));
    ASSERT_TRUE(Click("View Button"));
    EXPECT_EQ(TextOf("Settings Message"), "The light and the camera change when play resumes");
    PressKey(SDLK_ESCAPE);  // the settings close; play is still paused
    // Gives a change that came too early time to show.
    Frames(3);
    EXPECT_EQ(e->FindAny("Light Map") != nullptr, wasLit);
    EXPECT_EQ(following(), round == 0);
    PressKey(SDLK_ESCAPE);  // play resumes
    Frames(2);
    EXPECT_EQ(e->FindAny("Light Map") != nullptr, !wasLit);
    EXPECT_EQ(following(), round == 1);
    // An exact comparison: switching back must restore the very size the camera had at the start.
    EXPECT_EQ(camera->orthographicSize == followSize, round == 1);
  }
}

TEST_F(SettingsScreenTest, FromThePauseScreenAndBackToIt) {
  StartPlaying();
  PressKey(SDLK_ESCAPE);
  ASSERT_TRUE(Shown("Pause Canvas"));
  ASSERT_TRUE(Click("Settings Button"));
  EXPECT_TRUE(Shown("Settings Canvas"));
  EXPECT_FALSE(Shown("Pause Canvas"));
  ASSERT_TRUE(Click("Mute Button"));
  EXPECT_TRUE(e->settings().Muted());
  // Escape closes the settings only: play stays paused.
  PressKey(SDLK_ESCAPE);
  EXPECT_FALSE(Shown("Settings Canvas"));
  EXPECT_TRUE(Shown("Pause Canvas"));
  EXPECT_EQ(e->TimeScale(), 0.0f);
  PressKey(SDLK_ESCAPE);
  EXPECT_FALSE(Shown("Pause Canvas"));
  EXPECT_EQ(e->TimeScale(), 1.0f);
  e->settings().SetMuted(false);
}

TEST_F(SettingsScreenTest, LosingTheFocusPausesAndComingBackDoesNot) {
  StartPlaying();
  // Fed by hand, because the loss of focus has to arrive between BeginFrame and RunFrame.
  e->input().BeginFrame();
  e->input().WindowFocus(false);
  e->RunFrame(kFrame);
  EXPECT_TRUE(Shown("Pause Canvas"));
  EXPECT_EQ(e->TimeScale(), 0.0f);
  e->input().BeginFrame();
  e->input().WindowFocus(true);
  e->RunFrame(kFrame);
  // Extra frames would reveal a resume that came a little after the focus did.
  Frames(5);
  EXPECT_TRUE(Shown("Pause Canvas"));
  EXPECT_EQ(e->TimeScale(), 0.0f);
  // A bound pause key resumes as Escape does.
  PressKey(SDLK_p);
  EXPECT_FALSE(Shown("Pause Canvas"));
}

}  // namespace
}  // namespace nibbo
