#include "platform/settings.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <memory>
#include <string>

#include "platform/prefs.h"
#include "steering.h"

namespace engine {
namespace {

namespace fs = std::filesystem;

class SettingsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir = fs::temp_directory_path() /
          ("nibbo-settings-" +
           std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()) + "-" +
           std::to_string(::getpid()));
    fs::remove_all(dir);
    UseSteering(input);
    Reopen();
  }
  void TearDown() override { fs::remove_all(dir); }
  // A new run: a fresh store and settings on the same folder.
  void Reopen() {
    settings = std::make_unique<Settings>();
    prefs = std::make_unique<Prefs>(dir);
    settings->Attach(prefs.get(), &input);
  }

  fs::path dir;
  Input input;
  std::unique_ptr<Prefs> prefs;
  std::unique_ptr<Settings> settings;
};

TEST_F(SettingsTest, EveryChangeOutlivesTheRun) {
  settings->SetMusicVolume(40);
  settings->SetEffectsVolume(130);  // clamped
  settings->SetMuted(true);
  settings->SetFullscreen(true);
  settings->SetVsync(false);
  settings->SetChoice("settings.detail", 3);
  std::string problem;
  ASSERT_TRUE(settings->Bind(Action::Up, 0, SDLK_i, problem)) << problem;
  Reopen();
  EXPECT_EQ(settings->MusicVolume(), 40);
  EXPECT_EQ(settings->EffectsVolume(), 100);
  EXPECT_TRUE(settings->Muted());
  EXPECT_EQ(settings->Video(), (VideoOptions{true, false}));
  EXPECT_EQ(settings->Choice("settings.detail", 1), 3);
  EXPECT_EQ(settings->Keys().At(Action::Up, 0), SDLK_i);
  // The new key steers, the old one no longer does; the second key still does.
  input.KeyDown(SDLK_i);
  EXPECT_EQ(input.GetAxis("Vertical"), 1.0f);
  input.KeyUp(SDLK_i);
  input.BeginFrame();  // a press let go still counts for the frame it came in
  input.KeyDown(SDLK_UP);
  EXPECT_EQ(input.GetAxis("Vertical"), 0.0f);
  input.KeyDown(SDLK_w);
  EXPECT_EQ(input.GetAxis("Vertical"), 1.0f);
}

TEST_F(SettingsTest, CommandLineThenStoreThenConfigThenDefault) {
  // A choice declared by the game (the light, say) and a video value go by
  // the same order.
  constexpr const char* kLight = "settings.light";
  constexpr const char* kView = "settings.view";
  EXPECT_EQ(settings->Video(), VideoOptions{});
  EXPECT_EQ(settings->Choice(kLight, 1), 1);
  VideoChoice config;
  config.fullscreen = true;
  settings->SetConfigVideo(config);
  settings->SetConfigChoice(kLight, 0);
  settings->SetConfigChoice(kView, 1);
  EXPECT_EQ(settings->Choice(kLight, 1), 0);
  EXPECT_TRUE(settings->Video().fullscreen);
  settings->SetChoice(kLight, 1);  // stored beats the file
  EXPECT_EQ(settings->Choice(kLight, 0), 1);
  EXPECT_EQ(settings->Choice(kView, 0), 1);

  VideoChoice cli;
  cli.fullscreen = false;  // --windowed
  settings->SetCommandLine(cli, std::nullopt);
  settings->SetCommandLineChoice(kLight, 0);  // --no-light
  EXPECT_FALSE(settings->Video().fullscreen);
  EXPECT_EQ(settings->Choice(kLight, 1), 0);
  // A flag is for one run: the store keeps what the player chose.
  Reopen();
  EXPECT_EQ(settings->Choice(kLight, 0), 1);
  // A change in the game wins over this run's flag from then on.
  settings->SetCommandLine(cli, std::nullopt);
  settings->SetCommandLineChoice(kLight, 0);
  settings->SetFullscreen(true);
  EXPECT_TRUE(settings->Video().fullscreen);
  EXPECT_EQ(settings->Choice(kLight, 1), 0);
  settings->SetChoice(kLight, 1);
  EXPECT_EQ(settings->Choice(kLight, 0), 1);
}

TEST(SettingsWithoutAStore, KeepChoicesForTheRun) {
  Settings settings;
  Input input;
  settings.Attach(nullptr, &input);
  const uint32_t before = settings.Generation();
  settings.SetChoice("settings.detail", 2);
  EXPECT_EQ(settings.Choice("settings.detail", 0), 2);
  EXPECT_GT(settings.Generation(), before);
}

TEST_F(SettingsTest, ClashingOrReservedKeysAreRefused) {
  struct Case {
    ActionId action;
    int slot;
    SDL_Keycode key;
    const char* says;  // empty: taken
  };
  for (const Case& c : {
           Case{Action::Up, 0, SDLK_s, "S is taken by Down"},
           Case{Action::Up, 0, SDLK_w, "W is taken by Up"},  // the action's other key
           Case{Action::Pause, 1, SDLK_LEFT, "Left is taken by Left"},
           Case{Action::Left, 1, SDLK_RETURN, "Return is kept for menus"},
           Case{Action::Pause, 0, SDLK_ESCAPE, "Escape is kept for going back"},
           Case{Action::Right, 0, SDLK_F11, "F11 is kept for full screen"},
           Case{Action::Up, 0, SDLK_UP, ""},  // its own key again
           Case{Action::Pause, 1, SDLK_q, ""},
       }) {
    const KeyBindings before = settings->Keys();
    std::string problem;
    const bool taken = settings->Bind(c.action, c.slot, c.key, problem);
    EXPECT_EQ(problem, c.says) << settings->Keys().Name(c.action) << " " << c.key;
    EXPECT_EQ(taken, problem.empty());
    if (!taken) {
      EXPECT_EQ(settings->Keys(), before);
    }
  }
  EXPECT_EQ(input.Bindings().At(Action::Pause, 1), SDLK_q);
  settings->ResetKeys();
  Reopen();
  EXPECT_EQ(settings->Keys(), SteeringDefaults());
}

TEST_F(SettingsTest, AStoredClashFallsBackToTheDefaultKeys) {
  // Written by hand or by an older build: two actions on one key.
  prefs->SetInt("keys.up.1", SDLK_x);
  prefs->SetInt("keys.down.1", SDLK_x);
  Reopen();
  EXPECT_EQ(settings->Keys(), SteeringDefaults());
}

}  // namespace
}  // namespace engine
