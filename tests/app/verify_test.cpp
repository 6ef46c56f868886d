// Checking somebody else's replay: `--verify` through the binary, and the
// system call filter it runs behind.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "app/game_process.h"
#include "app/sandbox.h"

#if defined(__SANITIZE_ADDRESS__)
// The leak checker of sanitizer builds starts processes of its own, so
// those builds' filter lets them be.
#define NIBBO_SANITIZED_TESTS 1
#endif

namespace nibbo {
namespace {

using testing::Lines;
using testing::ReadWhole;
using testing::RunGame;
using testing::RunResult;
namespace fs = std::filesystem;

std::string HeldGameOver() {
  std::string text = ReadWhole(fs::path(NIBBO_TEST_DIR) / "app" / "game_over.replay");
  const size_t at = text.find("version ");
  return text.replace(at, text.find('\n', at) - at, std::string("version ") + NIBBO_VERSION);
}

std::string Replaced(std::string text, const std::string& from, const std::string& to) {
  const size_t at = text.find(from);
  return at == std::string::npos ? text : text.replace(at, from.size(), to);
}

// One JSON line on standard output whatever the replay; the exit code says
// the same.
TEST(Verify, SaysHowAReplayEndedInOneLine) {
  const std::string held = HeldGameOver();
  struct Case {
    const char* what;
    std::string replay;
    std::string args;
    int exitCode;
    const char* result;
    const char* says;  // in the reason (or "" for none)
  };
  const std::vector<Case> cases = {
      {"a lost game", held, "", 0, "as recorded", ""},
      {"another end", Replaced(held, "end score 0 lives 3", "end score 5 lives 3"), "", 1,
       "different", "played again it ended after 3600 frames with score 0"},
      {"another version", Replaced(held, NIBBO_VERSION, "0.0.1"), "", 2, "refused",
       "made by nibbo 0.0.1"},
      {"past the frame bound", held, "--verify-frames 3599", 2, "refused", "endless"},
      {"a frame step no play takes", Replaced(held, "0 key Left down", "0 delta 900000"), "", 2,
       "refused", "steps 900000 microseconds"},
      {"not a replay", "hello\n", "", 2, "refused", "not a replay"},
  };
  for (const Case& c : cases) {
    RunResult r = RunGame({"--verify - " + c.args, c.replay, {}, "", false});
    EXPECT_EQ(r.exitCode, c.exitCode) << c.what << ": " << r.out;
    const std::vector<nlohmann::json> lines = Lines(r.out);
    ASSERT_EQ(lines.size(), 1u) << c.what << ": " << r.out;
    const nlohmann::json& j = lines[0];
    EXPECT_EQ(j["result"], c.result) << c.what;
    if (*c.says != '\0') {
      EXPECT_NE(j.value("reason", "").find(c.says), std::string::npos) << c.what << ": " << j;
    }
    if (c.exitCode == 0) {
      EXPECT_EQ(j["gameOver"], true);
      EXPECT_EQ(j["lastScore"], 540);
      EXPECT_EQ(j["frames"], 3600);
      EXPECT_EQ(j["sandbox"], "seccomp");
    }
  }
  // A game that is still going says so.
  RunResult going = RunGame(
      {"--verify -",
       Replaced(held, "3600 end score 0 lives 3 level 0", "2000 end score 540 lives 1 level 0"),
       {},
       "",
       false});
  EXPECT_EQ(Lines(going.out).at(0)["gameOver"], false) << going.out;
}

// A FIFO or a standard input that is open but never sends: the check gives
// up after its time bound (here 1 s; its CPU bound does not run while it
// waits) and says why, instead of waiting for ever.
TEST(Verify, AReplayThatNeverArrivesIsRefused) {
  const fs::path fifo = testing::TempPath("nibbo-verify-fifo");
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  // A writer that never writes keeps the FIFO from ending.
  const int writer = ::open(fifo.c_str(), O_RDWR);
  ASSERT_GE(writer, 0);
  for (const std::string& from : {"--verify " + fifo.string(), "--verify - <" + fifo.string()}) {
    SCOPED_TRACE(from);
    // The outer bound only ends a check that would wait for ever.
    const std::string command =
        "timeout 60 " + std::string(NIBBO_BINARY) + " " + from + " --verify-cpu 1";
    FILE* p = ::popen(command.c_str(), "r");
    ASSERT_NE(p, nullptr);
    std::string out;
    char buf[4096];
    size_t n = 0;
    while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
    const int status = ::pclose(p);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 2) << out;
    const std::vector<nlohmann::json> lines = Lines(out);
    ASSERT_EQ(lines.size(), 1u) << out;
    EXPECT_EQ(lines[0]["refusal"], "input");
    EXPECT_EQ(lines[0]["reason"], "the replay did not arrive within 1 s");
  }
  ::close(writer);
  fs::remove(fifo);
}

// A thread of a real check, started before its filter as a preloaded one
// would be, tries every call the filter must refuse once it is in (the
// check waits for it): each fails with EPERM, the file aimed at is as it
// was, and the check still plays the replay to its end.
TEST(Verify, EveryRefusedCallFailsInAThreadOfTheCheck) {
  const fs::path dir = testing::TempPath("nibbo-probe");
  fs::create_directories(dir);
  const fs::path file = dir / "target";
  { std::ofstream(file) << "x"; }
  fs::permissions(file, fs::perms::owner_read | fs::perms::owner_write);
  const fs::path replay = dir / "held.replay";
  { std::ofstream(replay) << HeldGameOver(); }
  std::string command = "NIBBO_PROBE_FILE=" + file.string() + " LD_PRELOAD=" + NIBBO_SYSCALL_PROBE +
                        " " + NIBBO_BINARY + " --verify " + replay.string() + " 2>&1";
#ifdef NIBBO_SANITIZED_TESTS
  command = "ASAN_OPTIONS=verify_asan_link_order=0 NIBBO_PROBE_NO_PROCESSES=1 " + command;
#endif
  FILE* p = ::popen(command.c_str(), "r");
  ASSERT_NE(p, nullptr);
  std::string out;
  char buf[4096];
  size_t n = 0;
  while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
  ::pclose(p);
  std::vector<std::string> allowed;
  size_t refused = 0;
  bool done = false, played = false;
  std::istringstream lines(out);
  for (std::string line; std::getline(lines, line);) {
    played = played || line.find("\"result\":\"as recorded\"") != std::string::npos;
    if (!line.starts_with("probe ")) continue;
    std::istringstream words(line.substr(6));
    std::string call;
    long rc = 0;
    int error = 0;
    words >> call >> rc >> error;
    if (call == "done") {
      done = true;
    } else if (call == "read-open" || call == "getpid") {
      EXPECT_GE(rc, 0) << line;  // what a check does goes on
    } else if (rc < 0 && error == EPERM) {
      ++refused;
    } else {
      allowed.push_back(line);
    }
  }
  EXPECT_TRUE(done) << out;
  EXPECT_TRUE(played) << out;
  EXPECT_GE(refused, 35u) << out;
  EXPECT_TRUE(allowed.empty()) << ::testing::PrintToString(allowed);
  EXPECT_EQ(ReadWhole(file), "x");
  EXPECT_EQ(fs::status(file).permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::owner_write);
  EXPECT_FALSE(fs::exists(fs::symlink_status(dir / "target.other")));
  fs::remove_all(dir);
}

// In a child of its own: the filter holds for the whole process.
TEST(Verify, TheFilterLeavesReadingAndThreadsButNoNetworkWritingOrPrograms) {
  const fs::path dir = testing::TempPath("nibbo-filter");
  fs::create_directories(dir);
  const std::string readable = (dir / "in.txt").string();
  { std::ofstream(readable) << "x"; }
  const pid_t child = ::fork();
  if (child == 0) {
    std::string why;
    if (!ConfineSyscalls(why)) _exit(100);
    int failures = 0;
    auto refused = [&](int rc, int bit) {
      if (rc >= 0 || errno != EPERM) failures |= bit;
    };
    refused(::socket(AF_INET, SOCK_STREAM, 0), 1);
    refused(::open((dir / "new.txt").c_str(), O_WRONLY | O_CREAT, 0600), 2);
    refused(::open(readable.c_str(), O_RDWR), 4);
    refused(::mkdir((dir / "sub").c_str(), 0700), 8);
    refused(::rename(readable.c_str(), (dir / "moved.txt").c_str()), 16);
    refused(::unlink(readable.c_str()), 32);
    const int fd = ::open(readable.c_str(), O_RDONLY);
    if (fd < 0) failures |= 64;
    const char* argv[] = {"/bin/true", nullptr};
    refused(::execv("/bin/true", const_cast<char* const*>(argv)), 128);
    bool ran = false;
    std::thread([&] { ran = true; }).join();
    if (!ran) failures |= 256;
#ifndef NIBBO_SANITIZED_TESTS
    refused(::fork(), 512);
#endif
    _exit(failures);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0) << "the bits of the calls that went wrong";
  EXPECT_TRUE(fs::exists(readable));
  EXPECT_FALSE(fs::exists(dir / "new.txt"));
  fs::remove_all(dir);
}

}  // namespace
}  // namespace nibbo
