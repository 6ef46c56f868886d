/*
 * Checks the game's key bindings from two sides: keys saved in a preference store reach the
 * engine's settings and input, and the default keys steer and pause. The first test writes a real
 * store in a temporary folder and reads it through an engine; the second needs neither and works
 * on the defaults and a bare Input.
 */
#include "rules/state/Controls.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <memory>
#include <string>

#include "platform/engine.h"
#include "platform/log.h"
#include "platform/prefs.h"
#include "platform/settings.h"

namespace nibbo {
namespace {

// The store's key names ("keys.up.1") and the defaults are those the game
// has always had, so a player's keys from before come back, whichever comes
// first: the store or the game's actions.
TEST(Controls, StoredKeysComeBackUnderTheirNames) {
  engine::SetLogToStderr(false);
  // The process id keeps test runs going on at the same time out of each other's folder.
  const auto dir =
      std::filesystem::temp_directory_path() / ("nibbo-controls-" + std::to_string(::getpid()));
  std::filesystem::remove_all(dir);
  struct Stored {
    const char* key;
    Action action;
    // Counted from 0, while the stored name counts from 1: "keys.down.2" is slot 1.
    int slot;
    SDL_Keycode code;
  };
  const Stored stored[] = {
      {"keys.up.1", Action::Up, 0, SDLK_i},       {"keys.down.2", Action::Down, 1, SDLK_k},
      {"keys.left.1", Action::Left, 0, SDLK_j},   {"keys.right.2", Action::Right, 1, SDLK_l},
      {"keys.pause.2", Action::Pause, 1, SDLK_q},
  };
  {
    // The block ends this Prefs before an engine opens another on the same folder.
    engine::Prefs p(dir);
    for (const Stored& s : stored) p.SetInt(s.key, s.code);
  }
  // When the actions come first, the store arrives after the defaults are in place and must still
  // replace them.
  for (bool storeFirst : {true, false}) {
    SCOPED_TRACE(storeFirst ? "store first" : "actions first");
    engine::Engine e;
    if (storeFirst) e.SetPrefs(std::make_unique<engine::Prefs>(dir));
    UseControls(e);
    if (!storeFirst) e.SetPrefs(std::make_unique<engine::Prefs>(dir));
    const engine::KeyBindings& keys = e.settings().Keys();
    ASSERT_EQ(keys.Count(), kActionCount);
    for (const Stored& s : stored) EXPECT_EQ(keys.At(Id(s.action), s.slot), s.code) << s.key;
    // The slots left alone keep their defaults; the input steers by them.
    EXPECT_EQ(keys.At(Id(Action::Up), 1), SDLK_w);
    EXPECT_EQ(keys.At(Id(Action::Pause), 0), SDLK_p);
    EXPECT_EQ(e.input().Bindings(), keys);
  }
  std::filesystem::remove_all(dir);
}

TEST(Controls, ArrowsAndWasdSteerAndPPauses) {
  const engine::KeyBindings keys = DefaultKeys();
  struct Case {
    Action action;
    SDL_Keycode first, second;
  };
  // Code 0 stands for an empty slot: Pause has no second key by default.
  for (const Case& c : {Case{Action::Up, SDLK_UP, SDLK_w}, Case{Action::Down, SDLK_DOWN, SDLK_s},
                        Case{Action::Left, SDLK_LEFT, SDLK_a},
                        Case{Action::Right, SDLK_RIGHT, SDLK_d}, Case{Action::Pause, SDLK_p, 0}}) {
    SCOPED_TRACE(ActionName(c.action));
    EXPECT_EQ(keys.At(Id(c.action), 0), c.first);
    EXPECT_EQ(keys.At(Id(c.action), 1), c.second);
  }
  engine::Input in;
  in.UseActions(kActions, kAxes);
  // Escape and the back key are in neither default slot of Pause, yet PauseDown accepts them.
  for (SDL_Keycode pause : {SDLK_p, SDLK_ESCAPE, SDLK_AC_BACK}) {
    in.BeginFrame();
    in.KeyDown(pause);
    EXPECT_TRUE(PauseDown(in)) << pause;
    in.KeyUp(pause);
  }
  in.BeginFrame();
  in.KeyDown(SDLK_a);
  EXPECT_FALSE(PauseDown(in));
  EXPECT_EQ(in.GetAxis("Horizontal"), -1.0f);
  EXPECT_EQ(in.Presses(Id(Action::Left)), 1);
}

}  // namespace
}  // namespace nibbo
