// The control line end to end: the real binary, commands on stdin.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/game_process.h"
#include "app/script.h"

namespace nibbo {
namespace {

using testing::Lines;
using testing::Object;
using testing::RunGame;
using testing::RunResult;
namespace fs = std::filesystem;

TEST(ControlLine, EveryLineIsAnsweredAndMistakesAreNamedWithoutStoppingTheGame) {
  const fs::path png = testing::TempPath("nibbo-control-shot");
  // Every command here gets exactly one answer, in order, so answers[i] belongs to commands[i].
  // Adding or removing a command shifts the indices used below.
  const std::vector<std::string> commands = {
      "seed 5",         "key Right down",
      "step 30",
      "wiggle 3",        // unknown
      "key Nope down",   // no such key
      "step -1",         // not a count
      "touch begin 12",  // half a position
      "seed 6",          // too late
      "dump",           "screenshot " + png.string(),
      "step 10",
  };
  std::string input;
  for (const std::string& c : commands) input += c + "\n";
  RunResult r = RunGame({"--scene Skelvar_maze --control", input, {}, "", false});
  ASSERT_EQ(r.exitCode, 0);  // the end of input quits
  const auto answers = Lines(r.out);
  ASSERT_EQ(answers.size(), commands.size());
  // These are the five mistakes, from "wiggle 3" to "seed 6". Each answer repeats its line, so
  // that a sender can tell which command failed.
  for (size_t i : {3u, 4u, 5u, 6u, 7u}) {
    EXPECT_TRUE(answers[i].contains("error")) << commands[i];
    EXPECT_EQ(answers[i]["line"], commands[i]);
  }
  EXPECT_NE(answers[3]["error"].get<std::string>().find("wiggle"), std::string::npos);
  EXPECT_NE(answers[7]["error"].get<std::string>().find("before the first step"),
            std::string::npos);
  EXPECT_EQ(answers[2]["frame"], 30);
  const nlohmann::json& snap = answers[8];
  // Still 30: neither the refused lines nor the dump itself moved the game on.
  EXPECT_EQ(snap["frame"], 30);
  EXPECT_EQ(snap["scene"], "Skelvar_maze");
  // What a player reads in the world, and the map a bot walks.
  const nlohmann::json* label = Object(snap, "Task Station 1 Label");
  ASSERT_NE(label, nullptr);
  // The station's bare cost; the scene was opened directly, without the surcharge of 10 that the
  // station tests set.
  EXPECT_EQ((*label)["text"], "20");
  EXPECT_EQ(snap["maze"]["rows"].size(), 31u);
  EXPECT_EQ((*Object(snap, "blinky"))["ghost"], "Wait");
  EXPECT_EQ(answers[9]["ok"], true);
  // A size well above a bare header shows that a picture was written; file_size throws if there is
  // no file at all.
  EXPECT_GT(fs::file_size(png), 10000u);
  fs::remove(png);
  // 30 + 10: the game kept running after all the mistakes.
  EXPECT_EQ(answers[10]["frame"], 40);
}

// A line past 64 KiB gets a short error and is read past without being
// kept; one just inside the bound is an ordinary line.
TEST(ControlLine, LinesPastTheBoundAreRefusedShortly) {
  // The '#' and kMaxLineBytes - 1 letters make exactly kMaxLineBytes; the line end is not counted.
  // The next line is one byte longer and is refused.
  const std::string atBound = "#" + std::string(kMaxLineBytes - 1, 'c');  // a comment: no answer
  const std::string input = "step 1\n" + atBound + "\n" + std::string(kMaxLineBytes + 1, 'x') +
                            "\n" + std::string(size_t{10} << 20, '\0') + "\nstep 2\n";
  const RunResult r = RunGame({"--control", input, {}, "", false});
  EXPECT_EQ(r.exitCode, 0);
  // Over 10 MiB went in, so this holds only if the long lines are not echoed whole.
  EXPECT_LT(r.out.size(), 2000u);
  const auto answers = Lines(r.out);
  // Five lines went in and the comment stays silent, which leaves step, two errors, step.
  ASSERT_EQ(answers.size(), 4u) << r.out;
  for (size_t i : {1u, 2u}) {
    EXPECT_EQ(answers[i]["error"], "line longer than 64 KiB");
    EXPECT_LT(answers[i]["line"].get<std::string>().size(), 200u);
  }
  // 1 + 2: the refused lines ran no frames.
  EXPECT_EQ(answers[3]["frame"], 3);
}

TEST(ControlLine, PlaysExactlyAsTheSameScriptDoes) {
  // The steps add up to 130 + 170 + 100 = 400 frames, with the keys changing at frames 130 and
  // 300.
  const std::string controlled =
      "seed 9\nstep 130\nkey Right down\nstep 170\nkey Right up\nkey Up down\nstep 100\ndump\n"
      "quit\nstep 50\n";
  RunResult c = RunGame({"--scene Skelvar_maze --control", controlled, {}, "", false});
  ASSERT_EQ(c.exitCode, 0);
  const auto answers = Lines(c.out);
  ASSERT_EQ(answers.size(), 9u);  // nothing after quit is read
  EXPECT_EQ(answers.back()["quit"], true);

  // The script names absolute frames where the control line counts steps: 130, then 130 + 170 =
  // 300. Seed, key frames and the total of 400 must match the commands above, or the two runs
  // part.
  const fs::path script = testing::WriteScript(
      "nibbo-control-same", "130 key Right down\n300 key Right up\n300 key Up down\n");
  RunResult s =
      RunGame({"--scene Skelvar_maze --seed 9 --frames 400 --dump - --input " + script.string(),
               "",
               {},
               "",
               false});
  fs::remove(script);
  ASSERT_EQ(s.exitCode, 0);
  // The dump is the eighth command, just before quit.
  const nlohmann::json& a = answers[7];
  const nlohmann::json b = Lines(s.out).back();
  EXPECT_EQ(a["frame"], b["frame"]);
  EXPECT_EQ(a["record"], b["record"]);
  for (const char* name : {"nibbo", "blinky", "pinky", "inky", "clyde"})
    EXPECT_EQ((*Object(a, name))["position"], (*Object(b, name))["position"]) << name;
}

TEST(ControlLine, RefusesWhatWouldMixWithItsAnswers) {
  // A dump to "-" goes to standard output, where the answers are written too.
  EXPECT_EQ(RunGame({"--control --dump -", "", {}, "", false}).exitCode, 2);
  // The script exists and is well formed, so the exit code 2 comes from combining the two options.
  const fs::path script = testing::WriteScript("nibbo-control-input", "1 dump\n");
  EXPECT_EQ(RunGame({"--control --input " + script.string(), "", {}, "", false}).exitCode, 2);
  fs::remove(script);
}

#ifdef NIBBO_BOT_SCRIPT
// The example bot plays level 1 through the control line.
TEST(ControlLine, ExampleBotClearsLevelOne) {
  // popen reads standard output only; 2>&1 adds the bot's error text, so that a failure message
  // shows it.
  const std::string cmd = std::string(NIBBO_PYTHON) + " " + NIBBO_BOT_SCRIPT + " --game " +
                          NIBBO_BINARY + " --seed 2 --max-frames 6000 2>&1";
  FILE* p = popen(cmd.c_str(), "r");
  ASSERT_NE(p, nullptr);
  std::string out;
  char buf[4096];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
  // pclose returns a wait status, not the exit code. WEXITSTATUS means something only after
  // WIFEXITED has ruled out an end by signal.
  const int status = pclose(p);
  ASSERT_TRUE(WIFEXITED(status)) << out;
  EXPECT_EQ(WEXITSTATUS(status), 0) << out;
  const auto results = Lines(out);
  // The bot has to print one result line and nothing else; with the error stream merged in, a
  // stray warning would fail this too.
  ASSERT_EQ(results.size(), 1u) << out;
  EXPECT_EQ(results[0]["cleared"], true);
  EXPECT_EQ(results[0]["scene"], "space");
}
#endif

}  // namespace
}  // namespace nibbo
