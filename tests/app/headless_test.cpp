/*
 * Plays the real game from outside through RunNibbo or RunGame and judges it by exit code, JSON
 * dump, error text or screenshot. A script line is a frame number and a command. Each "dump" line
 * gives one snapshot, and the end of the run adds another, so a script with two dumps yields
 * three. Script files must exist until the run ends.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "app/game_process.h"

namespace nibbo {
namespace {

using testing::Lines;
using testing::Object;
using testing::RunGame;
using testing::RunNibbo;
using testing::RunResult;
using testing::WriteScript;
namespace fs = std::filesystem;

TEST(Headless, MazeRunShowsReadyThenPlay) {
  fs::path script = WriteScript("nibbo-ready", "2 dump\n60 dump\n");
  RunResult r = RunNibbo("--scene Skelvar_maze --frames 600 --dump - --input " + script.string());
  // Removed before the first ASSERT, which would leave the test early and the file behind.
  fs::remove(script);
  ASSERT_EQ(r.exitCode, 0) << r.out;
  auto snaps = Lines(r.out);
  // Frames 2 and 60 from the script, then frame 600 from the end of the run.
  ASSERT_EQ(snaps.size(), 3u);
  EXPECT_EQ(snaps[0]["frame"], 2);
  EXPECT_EQ(snaps[0]["scene"], "Skelvar_maze");
  EXPECT_EQ(snaps[0]["record"]["gameState"], "Init");
  EXPECT_EQ(snaps[1]["record"]["gameState"], "Init");
  EXPECT_EQ(snaps[2]["frame"], 600);
  EXPECT_EQ(snaps[2]["record"]["gameState"], "Game");
  // Each frame is a sixtieth of a second, so 600 frames make 10 seconds however long the run
  // really took.
  EXPECT_NEAR(snaps[2]["time"].get<double>(), 10.0, 1e-6);
  const auto& log = snaps[0]["log"];
  EXPECT_NE(std::find(log.begin(), log.end(), "Level 0 Loaded!"), log.end());
  struct Start {
    const char* name;
    float x, y;
  };
  for (const Start& s : {Start{"nibbo", 25, 11}, Start{"blinky", 25, 20}, Start{"pinky", 25, 17},
                         Start{"inky", 27, 17}, Start{"clyde", 23, 17}}) {
    const nlohmann::json* o = Object(snaps[1], s.name);  // nobody moves on the ready screen
    ASSERT_NE(o, nullptr) << s.name;
    // Exact comparison works here because small whole numbers have an exact float form.
    EXPECT_EQ((*o)["position"][0].get<float>(), s.x) << s.name;
    EXPECT_EQ((*o)["position"][1].get<float>(), s.y) << s.name;
  }
  const nlohmann::json* ready = Object(snaps[0], "Ready Canvas");
  ASSERT_NE(ready, nullptr);
  EXPECT_EQ((*ready)["enabled"], true);
  EXPECT_EQ((*Object(snaps[2], "Ready Canvas"))["enabled"], false);
}

TEST(Headless, ScriptedClicksPauseAndQuitToTheMenu) {
  // The quit and confirm clicks come while the game is paused, so frames and clicks must go on at
  // time scale 0. The dump at 201 sees the pause, the one at 230 sees the menu.
  fs::path script = WriteScript("nibbo-quit",
                                "200 click Pause Button\n"
                                "201 dump\n"
                                "210 click Quit Button\n"
                                "220 click Confirm Quit Button\n"
                                "230 dump\n");
  RunResult r = RunNibbo("--scene Skelvar_maze --frames 240 --dump - --input " + script.string());
  fs::remove(script);
  ASSERT_EQ(r.exitCode, 0);
  auto snaps = Lines(r.out);
  ASSERT_EQ(snaps.size(), 3u);
  EXPECT_EQ(snaps[0]["timeScale"], 0.0);
  EXPECT_EQ(snaps[1]["scene"], "menu");
  // Leaving a paused maze must also restore the time scale, or the menu would stand still.
  EXPECT_EQ(snaps[1]["timeScale"], 1.0);
}

TEST(Headless, SameSeedAndScriptGiveTheSameDump) {
  fs::path script = WriteScript("nibbo-det", "130 key Right down\n300 key Up down\n");
  const std::string args =
      "--scene Skelvar_maze --frames 400 --seed 7 --dump - --input " + script.string();
  // Each call gets its own fresh settings folder, so nothing the first run saves can change the
  // second.
  RunResult a = RunNibbo(args);
  RunResult b = RunNibbo(args);
  fs::remove(script);
  ASSERT_EQ(a.exitCode, 0);
  EXPECT_EQ(a.out, b.out);
}

TEST(Headless, HoldingRightWalksToTheEastEndOfTheStartCorridor) {
  // The key goes down at frame 0, during the ready screen, and is never released, so a key held
  // since then must still count when play begins.
  fs::path script = WriteScript("nibbo-right", "0 key Right down\n");
  RunResult r = RunNibbo("--scene Skelvar_maze --frames 600 --dump - --input " + script.string());
  fs::remove(script);
  ASSERT_EQ(r.exitCode, 0);
  auto snaps = Lines(r.out);
  ASSERT_EQ(snaps.size(), 1u);
  const nlohmann::json* nibbo = Object(snaps[0], "nibbo");
  ASSERT_NE(nibbo, nullptr);
  // From the start at x 25 this is 22 units east, with y still at 11.
  EXPECT_EQ((*nibbo)["position"][0].get<float>(), 47.0f);
  EXPECT_EQ((*nibbo)["position"][1].get<float>(), 11.0f);
  const auto& record = snaps[0]["record"];
  EXPECT_GT(record["NibboDotCount"].get<int>(), 0);
  // Ten points a dot and nothing else: 20 dots would have to give exactly 200.
  EXPECT_EQ(record["score"].get<int>(), 10 * record["NibboDotCount"].get<int>());
}

TEST(Headless, WithNoInputTheLivesRunOutAndTheContinueSceneFollows) {
  std::string text;
  // Asks for a dump at frames 100, 200 and so on up to 6000, close enough together to see each
  // life count in turn.
  for (int f = 100; f <= 6000; f += 100) text += std::to_string(f) + " dump\n";
  fs::path script = WriteScript("nibbo-lives", text);
  RunResult r = RunNibbo("--scene Skelvar_maze --frames 6000 --dump - --input " + script.string());
  fs::remove(script);
  ASSERT_EQ(r.exitCode, 0);
  std::vector<int> lives;
  bool sawContinue = false;
  bool ghostsOut = false;
  // Stays -1 until a maze snapshot is seen, so a Continue scene without one before it does not
  // match by chance.
  int lastMazeScore = -1;
  for (const auto& snap : Lines(r.out)) {
    if (snap["scene"] == "Skelvar_maze") {
      lastMazeScore = snap["record"]["score"];
      const int l = snap["record"]["lives"];
      // Keeps changes only: snapshots showing 3, 3, 2, 2, 1 leave 3, 2, 1 in the list.
      if (lives.empty() || lives.back() != l) lives.push_back(l);
      const nlohmann::json* blinky = Object(snap, "blinky");
      // Blinky starts at x 25, so passing 30 shows that he left his starting place.
      if (blinky != nullptr && (*blinky)["position"][0].get<float>() > 30.0f) ghostsOut = true;
    }
    if (snap["scene"] == "Continue") {
      sawContinue = true;
      // The last maze snapshot may be almost 100 frames older than the scene change, so this
      // relies on the score not moving in between.
      EXPECT_EQ(snap["record"]["lastScore"], lastMazeScore);
    }
  }
  EXPECT_TRUE(ghostsOut);
  // One by one (a snapshot every 100 frames may miss the last second of a life).
  ASSERT_GE(lives.size(), 3u);
  EXPECT_EQ(lives.front(), 3);
  for (size_t i = 1; i < lives.size(); ++i) EXPECT_EQ(lives[i], lives[i - 1] - 1);
  EXPECT_TRUE(sawContinue);
}

TEST(Headless, MalformedInputStopsWithCodeTwo) {
  // The first line is valid, so the refusal must come from the unknown command on the second.
  fs::path bad = WriteScript("nibbo-bad", "10 key Right down\n20 wiggle\n");
  for (const std::string& args :
       {std::string("--frames abc"), std::string("--no-such-flag"),
        std::string("--scene nowhere --frames 1"), "--frames 5 --input " + bad.string()}) {
    EXPECT_EQ(RunNibbo(args).exitCode, 2) << args;
  }
  fs::remove(bad);
  // A good flag through the same helper gives 0, which ties the 2s above to their arguments.
  EXPECT_EQ(RunNibbo("--version").exitCode, 0);
}

// Bad numbers and bad input get a clear message and code 2, never a crash.
TEST(Headless, BadNumbersAndOversizedInputAreNamed) {
  // The says text is a fragment looked for in standard error, so rewording a message in the game
  // means changing it here too. The seed is above 18446744073709551615, the largest 64-bit value,
  // and /dev/zero never ends, so reading must stop at the limit by itself.
  const struct {
    std::string args;
    const char* says;
  } cases[] = {
      {"--frames -1", "--frames: '-1' is not a whole number"},
      {"--frames 0x10", "--frames: '0x10'"},
      {"--seed 99999999999999999999", "--seed:"},
      {"--frames 5 --input /dev/zero", "larger than 4 MiB"},
  };
  for (const auto& c : cases) {
    // RunNibbo throws standard error away, so this calls RunGame with keepStderr set.
    const RunResult r = RunGame({c.args, "", {}, "", true});
    EXPECT_EQ(r.exitCode, 2) << c.args;
    EXPECT_NE(r.err.find(c.says), std::string::npos) << c.args << ": " << r.err;
  }
}

// Text that is not UTF-8 (here a scripted click's name, echoed in the log)
// reaches the dump as replacement characters, not an abort.
TEST(Headless, DumpReplacesWhatIsNotUtf8) {
  // The bytes FF and FE occur nowhere in valid UTF-8. The click at frame 5 puts them in the log
  // before the dump at frame 6.
  fs::path script = WriteScript("nibbo-utf8", "5 click \xff\xfe\n6 dump\n");
  RunResult r = RunNibbo("--frames 10 --dump - --input " + script.string());
  fs::remove(script);
  ASSERT_EQ(r.exitCode, 0);
  const std::vector<nlohmann::json> lines = Lines(r.out);
  ASSERT_EQ(lines.size(), 2u);
  // EF BF BD is the UTF-8 form of U+FFFD, the replacement character. One log line holding it is
  // enough.
  bool replaced = false;
  for (const auto& line : lines[0]["log"])
    replaced = replaced || line.get<std::string>().find("\xEF\xBF\xBD") != std::string::npos;
  EXPECT_TRUE(replaced) << lines[0]["log"].dump();
}

TEST(Headless, ScreenshotIsAPng) {
  fs::path png = fs::temp_directory_path() / ("nibbo-shot-" + std::to_string(::getpid()) + ".png");
  RunResult r = RunNibbo("--scene Skelvar_maze --frames 30 --screenshot " + png.string());
  ASSERT_EQ(r.exitCode, 0);
  std::ifstream in(png, std::ios::binary);
  // Zeroed, so a missing or short file fails the comparison instead of reading leftover bytes.
  char magic[8] = {};
  in.read(magic, 8);
  // A PNG file starts with the byte 89 and then the letters PNG, hence the offset of one.
  EXPECT_EQ(std::string(magic + 1, 3), "PNG");
  EXPECT_GT(fs::file_size(png), 10000u);  // a real picture, not a blank frame
  fs::remove(png);
}

// F3 is the window's debug key; pressed while the settings screen waits for
// the key of a binding, it is refused there and does nothing else either.
// Outside the capture it still switches the debug lines.
TEST(Headless, ARefusedKeyForABindingDoesNothingElse) {
  // The click at 10 starts the wait for a key and F3 at 20 falls inside it. Escape at 40 ends the
  // wait, so the same F3 at 50 reaches the debug switch. Each key is released again to make the
  // second F3 a new press.
  fs::path script = WriteScript("nibbo-f3",
                                "5 click Settings Button\n"
                                "10 click Key Up 1 Button\n"
                                "20 key F3 down\n"
                                "21 key F3 up\n"
                                "30 dump\n"
                                "40 key Escape down\n"
                                "41 key Escape up\n"
                                "50 key F3 down\n"
                                "51 key F3 up\n"
                                "60 dump\n");
  RunResult r = RunNibbo("--scene menu --frames 70 --dump - --input " + script.string());
  fs::remove(script);
  ASSERT_EQ(r.exitCode, 0) << r.out;
  auto snaps = Lines(r.out);
  ASSERT_GE(snaps.size(), 2u);
  EXPECT_EQ(snaps[0]["debug"], false);
  // Index 0 is the first key bound to Up, the one whose button was clicked.
  EXPECT_EQ(snaps[0]["settings"]["keys"]["Up"][0], "Up") << "the binding kept its key";
  EXPECT_EQ(snaps[1]["debug"], true);
}

}  // namespace
}  // namespace nibbo
