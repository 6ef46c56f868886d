/*
 * Checks the two video choices, the Nibbo's light and the camera view, along their whole way: read
 * from a config file, stored as integer settings, and applied when the maze is built. The first
 * two tests work on temporary files named after the process id, so that test processes running
 * side by side don't share them. The last one changes the settings and loads the maze again to see
 * the difference.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>

#include "actors/effects/CameraClamp.h"
#include "actors/effects/lightcaster.h"
#include "game_fixture.h"
#include "platform/config.h"
#include "platform/log.h"
#include "platform/prefs.h"
#include "platform/render.h"
#include "platform/settings.h"
#include "rules/state/Look.h"
#include "rules/state/Names.h"
#include "scenes/common.h"

namespace nibbo {
namespace {

TEST(VideoSettingsTest, TheConfigFileChoosesTheLightAndTheView) {
  const auto file = std::filesystem::temp_directory_path() /
                    ("nibbo-video-" + std::to_string(::getpid()) + ".toml");
  // A wrong type or an unknown word leaves the default, light on and view following, and is
  // logged. A `video` that is no table also gives the defaults, but without a log line.
  struct Case {
    const char* text;
    bool light, follow;
    bool logged;
  } cases[] = {
      {"", true, true, false},
      {"[video]\nlight = \"off\"\n", false, true, false},
      {"[video]\nview = \"whole\"\nlight = \"on\"\n", true, false, false},
      {"[video]\nlight = false\nview = \"sideways\"\n", true, true, true},
      {"video = 3\n", true, true, false},
  };
  for (const Case& c : cases) {
    // The temporary stream closes at the end of this statement, so the text is on disk before it
    // is read.
    std::ofstream(file) << c.text;
    // Cleared for each case, or a message from an earlier one would count here.
    engine::ClearLogHistory();
    const Look v = Look::FromConfig(file);
    EXPECT_EQ(v.light, c.light) << c.text;
    EXPECT_EQ(v.view == CameraView::Follow, c.follow) << c.text;
    EXPECT_EQ(!engine::LogHistory().empty(), c.logged) << c.text;
  }
  std::filesystem::remove(file);
}

// The store's keys and numbers are those the game has always written, so
// a store from before loads as it was and a new one holds the same bytes.
TEST(LookTest, IsStoredUnderTheSettingsKeysItAlwaysHad) {
  engine::Settings settings;
  engine::Input input;
  const auto dir =
      std::filesystem::temp_directory_path() / ("nibbo-look-" + std::to_string(::getpid()));
  std::filesystem::remove_all(dir);
  struct Case {
    int light, view;
    Look want;
  } cases[] = {
      {0, 1, {false, CameraView::Whole}},
      {1, 0, {true, CameraView::Follow}},
      {7, 2, {true, CameraView::Follow}},  // what no build wrote: on, and following
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.light * 10 + c.view);
    {
      // This store's scope ends before the next one opens the same directory, so the values must
      // come from what was saved.
      engine::Prefs old(dir);
      old.SetInt("settings.light", c.light);
      old.SetInt("settings.view", c.view);
    }
    engine::Prefs prefs(dir);
    settings.Attach(&prefs, &input);
    EXPECT_EQ(Look::Of(settings), c.want);
    // Both choices are flipped, so the integers read back below must be new writes: light 0 is off
    // and 1 on, view 0 follows and 1 shows the whole maze.
    Look::SetLight(settings, !c.want.light);
    Look::SetView(settings,
                  c.want.view == CameraView::Whole ? CameraView::Follow : CameraView::Whole);
    EXPECT_EQ(prefs.GetInt("settings.light", -1), c.want.light ? 0 : 1);
    EXPECT_EQ(prefs.GetInt("settings.view", -1), c.want.view == CameraView::Whole ? 0 : 1);
    // `settings` outlives `prefs`, which dies with this pass of the loop, so it must let go first.
    settings.Attach(nullptr, &input);
  }
  std::filesystem::remove_all(dir);
}

class MazeVideoTest : public testing::GameTest {};

TEST_F(MazeVideoTest, TheMazeFollowsTheNibboOrShowsItWhole) {
  Load(std::string(names::kMazeScene));
  Frames(1);
  auto* follow = e->FindObjectOfType<CameraClamp>();
  ASSERT_NE(follow, nullptr);
  engine::GameObject* nibbo = e->Find(names::kNibbo);
  ASSERT_NE(nibbo->GetComponent<lightcaster>(), nullptr);
  const engine::Vec3 start = nibbo->Position();
  const engine::Vec3 cam = follow->gameObject().Position();
  EXPECT_FLOAT_EQ(cam.x, std::clamp(start.x, CameraClamp::kMinX, CameraClamp::kMaxX));
  EXPECT_FLOAT_EQ(cam.y, std::clamp(start.y, CameraClamp::kMinY, CameraClamp::kMaxY));

  Look::SetLight(e->settings(), false);
  Look::SetView(e->settings(), CameraView::Whole);
  // The new choices are checked on a fresh load, and every object is looked up again because the
  // earlier pointers belong to the old scene.
  Load(std::string(names::kMazeScene));
  Frames(1);
  EXPECT_EQ(e->FindObjectOfType<CameraClamp>(), nullptr);
  EXPECT_EQ(e->Find(names::kNibbo)->GetComponent<lightcaster>(), nullptr);
  EXPECT_EQ(e->Find("Light Map"), nullptr);
  auto* camera = e->FindObjectOfType<engine::Camera>();
  ASSERT_NE(camera, nullptr);
  EXPECT_GT(camera->orthographicSize, 15.0f);  // the whole maze's height
}

}  // namespace
}  // namespace nibbo
