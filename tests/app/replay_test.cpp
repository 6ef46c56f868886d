// Replays: recorded plays played again to the same end, end to end through
// the binary, and the format read and written in-process.
#include "app/replay.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/game_process.h"
#include "app/script.h"
#include "platform/input.h"
#include "platform/prefs.h"
#include "rules/state/GameRecord.h"

namespace nibbo {
namespace {

using testing::Lines;
using testing::ReadWhole;
using testing::RunGame;
using testing::RunResult;
namespace fs = std::filesystem;

std::string WithVersion(std::string text, const std::string& version) {
  const size_t at = text.find("version ");
  const size_t end = text.find('\n', at);
  return text.replace(at, end - at, "version " + version);
}

TEST(Replay, RecordedHeadlessPlayEndsTheSameWhenPlayedAgain) {
  const fs::path replay = testing::TempPath("nibbo-recorded") += ".replay";
  // Steering, a pause and back, and the ghosts' catches down to the continue
  // screen, so that lives, the clock and the record all move.
  const fs::path script = testing::WriteScript(
      "nibbo-record",
      "0 key Left down\n300 key Left up\n301 key Up down\n420 click Pause Button\n"
      "440 click Resume Button\n500 key Up up\n501 key Right down\n");
  RunResult live = RunGame({"--scene Skelvar_maze --seed 4 --frames 2500 --dump - --input " +
                                script.string() + " --record " + replay.string(),
                            "",
                            {},
                            "",
                            false});
  fs::remove(script);
  ASSERT_EQ(live.exitCode, 0);
  const nlohmann::json liveEnd = Lines(live.out).back();
  ASSERT_LT(liveEnd["record"]["lives"].get<int>(), 3);  // it was a game, not a stroll

  RunResult again =
      RunGame({"--replay " + replay.string() + " --dump -", "", {}, "", /*keepStderr=*/true});
  EXPECT_EQ(again.exitCode, 0) << again.err;
  const nlohmann::json againEnd = Lines(again.out).back();
  EXPECT_EQ(againEnd["frame"], liveEnd["frame"]);
  EXPECT_EQ(againEnd["record"], liveEnd["record"]);
  EXPECT_EQ(againEnd["scene"], liveEnd["scene"]);
  EXPECT_NE(again.err.find("as recorded"), std::string::npos) << again.err;

  // A replay whose end says otherwise is caught; another version's is refused.
  const std::string text = ReadWhole(replay);
  const size_t endAt = text.rfind(" end score ");
  std::ofstream(replay) << text.substr(0, endAt) << " end score 999999 lives 3 level 0\n";
  RunResult wrong = RunGame({"--replay " + replay.string(), "", {}, "", true});
  EXPECT_EQ(wrong.exitCode, 1);
  EXPECT_NE(wrong.err.find("went differently"), std::string::npos) << wrong.err;
  std::ofstream(replay) << WithVersion(text, "0.0.1");
  RunResult old = RunGame({"--replay " + replay.string(), "", {}, "", true});
  EXPECT_EQ(old.exitCode, 2);
  EXPECT_NE(old.err.find("made by nibbo 0.0.1"), std::string::npos) << old.err;
  fs::remove(replay);
}

// A level cleared by the example bot, held as its replay: the game must
// still play it to the same score, lives and level. (The version line is
// this build's; the events and the end are as recorded.)
// The same key steers alike only under the same bindings: a player who
// rebound Left to J gets a replay that steers with J again, whatever the
// bindings of whoever plays it back.
TEST(Replay, APlayUnderReboundKeysPlaysTheSameUnderAnyOther) {
  const fs::path prefs = testing::TempPath("nibbo-rebound");
  {
    engine::Prefs store(prefs);
    store.SetInt("keys.left.1", SDLK_j);
    store.SetInt("keys.left.2", 0);
  }
  const fs::path replay = testing::TempPath("nibbo-rebound") += ".replay";
  const fs::path script = testing::WriteScript(
      "nibbo-rebound", "0 key j down\n300 key j up\n301 key Up down\n500 key Up up\n");
  RunResult live = RunGame({"--scene Skelvar_maze --seed 3 --frames 700 --dump - --input " +
                                script.string() + " --record " + replay.string(),
                            "", prefs, "", false});
  fs::remove(script);
  ASSERT_EQ(live.exitCode, 0);
  Replay parsed;
  std::string error;
  ASSERT_TRUE(ReadReplayFile(replay.string(), parsed, error)) << error;
  EXPECT_EQ(parsed.keys.At(Id(Action::Left), 0), SDLK_j);
  EXPECT_EQ(parsed.keys.At(Id(Action::Left), 1), 0);

  RunResult again =
      RunGame({"--replay " + replay.string() + " --dump -", "", {}, "", /*keepStderr=*/true});
  EXPECT_EQ(again.exitCode, 0) << again.err;
  EXPECT_EQ(Lines(again.out).back()["record"], Lines(live.out).back()["record"]);
  fs::remove(replay);
  fs::remove_all(prefs);
}

// A file far past any replay is not read into memory.
TEST(Replay, AnEndlessFileIsRefusedUnread) {
  Replay r;
  std::string error;
  EXPECT_FALSE(ReadReplayFile("/dev/zero", r, error));
  EXPECT_NE(error.find("larger than 32 MiB"), std::string::npos) << error;
}

// A play that outgrows what a replay may hold is not written as one that
// cannot be read back.
TEST(Replay, ATapePastTheLimitSaysItIsFull) {
  ReplayTape tape;
  tape.Begin(1, "Skelvar_maze", false, DefaultKeys());
  uint64_t frame = 0;
  while (!tape.Full() && frame < 10'000'000) {
    tape.SetFrame(frame++);
    tape.Delta(0.02);
  }
  EXPECT_TRUE(tape.Full());
  EXPECT_LE(tape.Text(frame, GameRecord{}).size(), kMaxReplayBytes);
}

TEST(Replay, HeldReplayOfAClearedLevelStillPlaysTheSame) {
  const std::string held = ReadWhole(fs::path(NIBBO_TEST_DIR) / "app" / "level_one.replay");
  ASSERT_FALSE(held.empty());
  const fs::path replay = testing::TempPath("nibbo-held") += ".replay";
  std::ofstream(replay) << WithVersion(held, NIBBO_VERSION);
  RunResult r = RunGame({"--replay " + replay.string() + " --dump -", "", {}, "", true});
  fs::remove(replay);
  EXPECT_EQ(r.exitCode, 0) << r.err;
  const nlohmann::json end = Lines(r.out).back();
  EXPECT_EQ(end["scene"], "space");
  EXPECT_EQ(end["record"]["score"], 4380);
  EXPECT_EQ(end["record"]["lives"], 3);
  EXPECT_EQ(end["record"]["Level"], 0);
}

TEST(Replay, TheBestGameIsKeptBesideTheStoreAndTheMenuOffersIt) {
  const fs::path prefs = testing::TempPath("nibbo-best");
  // A few dots, then the ghosts take every life: the best score is this game's.
  const fs::path script = testing::WriteScript(
      "nibbo-best",
      "0 key Left down\n300 key Left up\n301 key Up down\n400 key Up up\n401 key Right down\n");
  RunResult game =
      RunGame({"--scene Skelvar_maze --frames 3000 --seed 1 --input " + script.string(), "", prefs,
               "", false});
  fs::remove(script);
  ASSERT_EQ(game.exitCode, 0);
  const fs::path best = prefs / "best.replay";
  ASSERT_TRUE(fs::exists(best));
  EXPECT_FALSE(fs::exists(prefs / "best.replay.tmp"));
  Replay parsed;
  std::string error;
  ASSERT_TRUE(ParseReplay(ReadWhole(best), parsed, error)) << error;
  EXPECT_EQ(parsed.seed, 1u);
  EXPECT_TRUE(parsed.events.back().result);
  RunResult again = RunGame({"--replay " + best.string(), "", {}, "", true});
  EXPECT_EQ(again.exitCode, 0) << again.err;

  RunResult menu = RunGame({"--frames 2 --dump -", "", prefs, "", false});
  EXPECT_NE(testing::Object(Lines(menu.out).back(), "Watch Best Button"), nullptr);
  fs::remove_all(prefs);
  RunResult fresh = RunGame({"--frames 2 --dump -", "", {}, "", false});
  EXPECT_EQ(testing::Object(Lines(fresh.out).back(), "Watch Best Button"), nullptr);
}

TEST(Replay, EveryEventReadsBackAsWritten) {
  const char* lines[] = {
      "key Right down",
      "key Left Shift up",
      "touch begin 640 360",
      "touch move 1.5 2.25",
      "touch end 3 4 finger 2",
      "pointer move 10 20",
      "pointer down 10.5 20",
      "pointer up 11 21",
      "pointer leave",
      "pad -1 0.5",
      "release",
      "focus lost",
      "focus gained",
      "click Play Button",
      "text  Bob # and more",
      "delta 16683",
      "end",
      "end score 4380 lives 3 level 0",
  };
  for (const char* line : lines) {
    ScriptEvent ev;
    std::string why;
    ASSERT_TRUE(ParseEvent(line, ev, why)) << line << ": " << why;
    EXPECT_EQ(FormatEvent(ev), line);
  }
}

// A focus loss pauses the maze, so a replay without it would play on where
// the play stood still.
TEST(Replay, TheTapeKeepsTheWindowFocus) {
  engine::Input input;
  ReplayTape tape;
  tape.Begin(1, "Skelvar_maze", false, DefaultKeys());
  input.SetRecorder(&tape);
  tape.SetFrame(7);
  input.WindowFocus(false);
  tape.SetFrame(9);
  input.WindowFocus(true);
  input.SetRecorder(nullptr);
  const std::string text = tape.Text(10, GameRecord{});
  EXPECT_NE(text.find("7 focus lost\n"), std::string::npos) << text;
  EXPECT_NE(text.find("9 focus gained\n"), std::string::npos) << text;
}

TEST(Replay, MalformedReplaysAreRefusedWithTheReason) {
  const std::string v = std::string("version ") + NIBBO_VERSION + "\n";
  const std::string good = "nibbo-replay 2\n" + v + "seed 1\nscene menu\n";
  const std::string keys = "keys up 1073741906 119 down 1073741905 115 left 1073741904 97 right ";
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"10 key Right down\n", "not a replay"},
      {"nibbo-replay 3\n" + v + "seed 1\nscene menu\n5 end\n", "format 3"},
      // Format 1 knew no bindings; a set the settings screen refuses is no
      // set a play was made with.
      {"nibbo-replay 1\n" + v + "seed 1\nscene menu\n" + keys + "1073741903 100 pause 112 0\n",
       "unknown header line 'keys'"},
      {good + keys + "1073741903 100 pause 112\n5 end\n", "bad key bindings"},
      {good + keys + "1073741903 97 pause 112 0\n5 end\n", "bad key bindings"},
      {good + keys + "1073741903 27 pause 112 0\n5 end\n", "bad key bindings"},
      {"nibbo-replay 1\nseed 1\nscene menu\n5 end\n", "needs the lines"},
      {good + "5 key Right down\n", "no end line"},
      {good + "5 wiggle\n6 end\n", "line 5"},
      {"nibbo-replay 1\nversion 0.0.1\nseed 1\nscene menu\n5 end\n", "made by nibbo 0.0.1"},
      {"nibbo-replay 1\n" + v + "seed -1\nscene menu\n5 end\n", "bad seed"},
  };
  for (const auto& [text, says] : cases) {
    Replay r;
    std::string error;
    EXPECT_FALSE(ParseReplay(text, r, error)) << text;
    EXPECT_NE(error.find(says), std::string::npos) << error;
  }
  // Seeds are as wide as the command line's.
  Replay wide;
  std::string error;
  ASSERT_TRUE(
      ParseReplay("nibbo-replay 1\n" + v + "seed 5000000000\nscene menu\n5 end\n", wide, error))
      << error;
  EXPECT_EQ(wide.seed, 5000000000u);
}

}  // namespace
}  // namespace nibbo
