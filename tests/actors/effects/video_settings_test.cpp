#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>

#include "actors/effects/Motion.h"
#include "actors/effects/lightcaster.h"
#include "game_fixture.h"
#include "platform/config.h"
#include "platform/log.h"
#include "platform/render.h"
#include "platform/settings.h"
#include "rules/state/Names.h"
#include "scenes/common.h"

namespace nibbo {
namespace {

TEST(VideoSettingsTest, TheConfigFileChoosesTheLightAndTheView) {
  const auto file = std::filesystem::temp_directory_path() /
                    ("nibbo-video-" + std::to_string(::getpid()) + ".toml");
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
    std::ofstream(file) << c.text;
    engine::ClearLogHistory();
    const engine::VideoSettings v = engine::LoadVideoSettings(file);
    EXPECT_EQ(v.light, c.light) << c.text;
    EXPECT_EQ(v.followView, c.follow) << c.text;
    EXPECT_EQ(!engine::LogHistory().empty(), c.logged) << c.text;
  }
  std::filesystem::remove(file);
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

  e->settings().SetLight(false);
  e->settings().SetView(engine::CameraView::Whole);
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
