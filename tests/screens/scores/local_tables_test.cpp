// The score tables the game serves itself when no server is configured:
// the real binary, headless, with nothing else started.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <thread>
#include <vector>

#include "app/game_process.h"

namespace nibbo {
namespace {

using testing::Lines;
using testing::Object;
using testing::RunGame;
using testing::RunResult;
namespace fs = std::filesystem;

// Eats a few dots, then enters `name` from the pause screen; the success
// opens the leaderboard, dumped 200 frames later.
std::string SubmitScript(const std::string& name) {
  // Each line is a frame number and an action. The name is typed as it stands at frame 404, two
  // frames after the click that opens score entry, and submitted at 406.
  return "150 key Right down\n400 click Pause Button\n402 click Enter Score Button\n404 text " +
         name + "\n406 click Submit Button\n";
}

RunResult Submit(const fs::path& prefs, const std::string& name, const std::string& env = "") {
  // The name is part of the script's file name, so two submissions running at once need different
  // names or they would share one script.
  const fs::path script = testing::WriteScript("nibbo-submit-" + name, SubmitScript(name));
  // With 700 frames, 294 remain after the submit click for the post and the leaderboard. The dump
  // goes to stdout, which the tests parse from `out`.
  RunResult r = RunGame({"--scene Skelvar_maze --frames 700 --dump - --input " + script.string(),
                         "", prefs, env, false});
  fs::remove(script);
  return r;
}

// Rows missing from the dump are skipped, so the list may be shorter than ten, or empty.
std::vector<std::string> Ranks(const nlohmann::json& snap) {
  std::vector<std::string> ranks;
  for (int i = 1; i <= 10; ++i)
    if (const nlohmann::json* o = Object(snap, "Rank " + std::to_string(i)))
      ranks.push_back((*o)["text"]);
  return ranks;
}

// Looks through the log of every snapshot, not just the last, and matches part of a line.
bool Logged(const std::vector<nlohmann::json>& snaps, const std::string& part) {
  for (const auto& s : snaps)
    for (const auto& line : s["log"])
      if (line.get<std::string>().find(part) != std::string::npos) return true;
  return false;
}

TEST(LocalTables, AScoreEnteredShowsOnTheLeaderboardWithNothingStarted) {
  const fs::path prefs = testing::TempPath("nibbo-local");
  RunResult r = Submit(prefs, "Bob");
  ASSERT_EQ(r.exitCode, 0);
  const auto snaps = Lines(r.out);
  const nlohmann::json& end = snaps.back();
  EXPECT_EQ(end["scene"], "scores");
  ASSERT_FALSE(Ranks(end).empty());
  // The dots eaten by the fixed script are worth 220, so every submission here scores the same.
  EXPECT_EQ(Ranks(end)[0], "1. Bob - 220");
  EXPECT_NE(Object(end, "Own Tables Note"), nullptr);
  EXPECT_TRUE(Logged(snaps, "Local score tables started"));
  EXPECT_TRUE(fs::exists(prefs / "scores.sqlite3"));
  fs::remove_all(prefs);
}

TEST(LocalTables, AConfiguredServerIsUsedAsBefore) {
  const fs::path prefs = testing::TempPath("nibbo-configured");
  // Nothing listens there: the post fails, is logged, and the game goes on.
  RunResult r = Submit(prefs, "Bob", "NIBBO_SCORE_SERVER=http://127.0.0.1:9/");
  ASSERT_EQ(r.exitCode, 0);
  const auto snaps = Lines(r.out);
  EXPECT_FALSE(Logged(snaps, "Local score tables"));
  EXPECT_TRUE(Logged(snaps, "Error posting results"));
  // A failed post does not open the leaderboard, so the run ends in the maze scene.
  EXPECT_EQ(snaps.back()["scene"], "Skelvar_maze");
  EXPECT_FALSE(fs::exists(prefs / "scores.sqlite3"));
  fs::remove_all(prefs);
}

TEST(LocalTables, TwoGamesAtOnceShareOneStore) {
  const fs::path prefs = testing::TempPath("nibbo-shared");
  fs::create_directories(prefs);
  RunResult a, b;
  // Each thread writes its own result, and both are joined before either is read.
  std::thread first([&] { a = Submit(prefs, "Ann"); });
  std::thread second([&] { b = Submit(prefs, "Ben"); });
  first.join();
  second.join();
  ASSERT_EQ(a.exitCode, 0);
  ASSERT_EQ(b.exitCode, 0);
  // A third game, run once both have ended, shows what the store kept.
  RunResult after = Submit(prefs, "Cy");
  ASSERT_EQ(after.exitCode, 0);
  const std::vector<std::string> ranks = Ranks(Lines(after.out).back());
  for (const char* name : {"Ann", "Ben", "Cy"})
    EXPECT_EQ(std::count_if(ranks.begin(), ranks.end(),
                            [name](const std::string& r) {
                              // All three scores tie at 220, so the rank number is left out of the
                              // match. A count of one means the entry was neither lost nor stored
                              // twice.
                              return r.find(std::string(name) + " - 220") != std::string::npos;
                            }),
              1)
        << name;
  fs::remove_all(prefs);
}

TEST(LocalTables, ADamagedStoreIsKeptAsideAndAFreshOneServes) {
  const fs::path prefs = testing::TempPath("nibbo-damaged");
  fs::create_directories(prefs);
  // The temporary stream closes at the end of this statement, so the text is on disk before the
  // game starts.
  std::ofstream(prefs / "scores.sqlite3") << "this was never a score store, but it is not empty";
  RunResult r = Submit(prefs, "Bob");
  ASSERT_EQ(r.exitCode, 0);
  const auto snaps = Lines(r.out);
  EXPECT_TRUE(Logged(snaps, "was damaged"));
  EXPECT_EQ(Ranks(snaps.back())[0], "1. Bob - 220");
  int aside = 0;
  for (const auto& entry : fs::directory_iterator(prefs))
    if (entry.path().filename().string().starts_with("scores.sqlite3.damaged-")) ++aside;
  EXPECT_EQ(aside, 1);
  fs::remove_all(prefs);
}

}  // namespace
}  // namespace nibbo
