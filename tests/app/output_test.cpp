// Files a run is asked to write: only regular files, and a failure to write
// one is an error the exit code tells.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "app/game_process.h"

namespace nibbo {
namespace {

using testing::ReadWhole;
using testing::RunGame;
using testing::RunResult;
using testing::TempPath;
namespace fs = std::filesystem;

class OutputTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = TempPath("nibbo-output");
    fs::create_directories(dir_ / "folder");
    ASSERT_EQ(::mkfifo((dir_ / "fifo").c_str(), 0600), 0);
    // A reader, so that a game that opens the FIFO does not wait there.
    reader_ = ::open((dir_ / "fifo").c_str(), O_RDONLY | O_NONBLOCK);
    fs::create_symlink(dir_ / "fifo", dir_ / "to-fifo");
    fs::create_symlink(dir_ / "gone", dir_ / "to-nothing");
  }
  void TearDown() override {
    if (reader_ >= 0) ::close(reader_);
    fs::remove_all(dir_);
  }

  fs::path dir_;
  int reader_ = -1;
};

// What cannot be written is refused before the run, with a message and
// code 1; a FIFO is neither waited on nor replaced, a folder stays one.
TEST_F(OutputTest, WhatCannotBeWrittenIsAnErrorAndLeftAsItIs) {
  const struct {
    std::string args;
    const char* says;
  } cases[] = {
      {"--dump /dev/full", "a device, not a regular file"},
      {"--dump " + (dir_ / "fifo").string(), "a FIFO, not a regular file"},
      {"--dump " + (dir_ / "folder").string(), "a folder, not a regular file"},
      {"--record " + (dir_ / "fifo").string(), "a FIFO, not a regular file"},
      {"--record " + (dir_ / "to-fifo").string(), "a FIFO, not a regular file"},
      {"--record " + (dir_ / "folder").string(), "a folder, not a regular file"},
      {"--record " + (dir_ / "to-nothing").string(), "a link to nothing"},
      {"--screenshot " + (dir_ / "fifo").string(), "a FIFO, not a regular file"},
      {"--screenshot " + (dir_ / "missing" / "shot.png").string(), "there is no folder"},
      // Written, but the writes fail.
      {"--dump - >/dev/full", "cannot write the dump to standard output (No space left"},
      {"--help >/dev/full", "cannot write the help text"},
      {"--version >/dev/full", "cannot write the version"},
  };
  for (const auto& c : cases) {
    const RunResult r = RunGame({"--frames 5 " + c.args, "", {}, "", true});
    EXPECT_EQ(r.exitCode, 1) << c.args << ": " << r.err;
    EXPECT_NE(r.err.find(c.says), std::string::npos) << c.args << ": " << r.err;
  }
  EXPECT_TRUE(fs::is_fifo(dir_ / "fifo"));
  EXPECT_TRUE(fs::is_symlink(fs::symlink_status(dir_ / "to-fifo")));
  EXPECT_TRUE(fs::is_directory(dir_ / "folder"));
  EXPECT_TRUE(fs::is_empty(dir_ / "folder"));
  EXPECT_FALSE(fs::exists(fs::symlink_status(dir_ / "gone")));
  EXPECT_FALSE(fs::exists(dir_ / "missing"));
  struct stat full {};
  ASSERT_EQ(::stat("/dev/full", &full), 0);
  EXPECT_TRUE(S_ISCHR(full.st_mode));
}

// A link to a regular file is written through: the link stays, its file
// holds what was written.
TEST_F(OutputTest, ALinkToARegularFileIsWrittenThrough) {
  for (const char* flag : {"--dump", "--record", "--screenshot"}) {
    SCOPED_TRACE(flag);
    const fs::path target = dir_ / (std::string(flag).substr(2) + ".out");
    const fs::path link = dir_ / (std::string(flag).substr(2) + ".link");
    { std::ofstream(target) << "old"; }
    fs::create_symlink(target, link);
    const RunResult r =
        RunGame({std::string("--frames 5 ") + flag + " " + link.string(), "", {}, "", true});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_TRUE(fs::is_symlink(fs::symlink_status(link)));
    const std::string written = ReadWhole(target);
    EXPECT_NE(written, "old");
    EXPECT_GT(written.size(), 100u);
  }
}

// Without a usable HOME (and with relative XDG folders, which the XDG rules
// say to ignore) the game says so, runs, and writes nothing into the
// folder it was started in.
TEST_F(OutputTest, WithoutAUsableHomeNothingIsWrittenWhereTheGameStarted) {
  const fs::path here = dir_ / "here";
  fs::create_directories(here);
  for (const std::string& home : {std::string("HOME="), std::string("HOME=relative"),
                                  std::string("HOME= XDG_DATA_HOME=data XDG_CONFIG_HOME=config")}) {
    SCOPED_TRACE(home);
    const std::string command = "cd " + here.string() +
                                " && env -u NIBBO_PREFS_DIR -u NIBBO_CONFIG -u XDG_DATA_HOME "
                                "-u XDG_CONFIG_HOME " +
                                home + " " + NIBBO_BINARY + " --headless --frames 30 2>&1";
    FILE* p = ::popen(command.c_str(), "r");
    ASSERT_NE(p, nullptr);
    std::string out;
    char buf[4096];
    size_t n = 0;
    while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
    EXPECT_EQ(WEXITSTATUS(::pclose(p)), 0) << out;
    EXPECT_NE(out.find("No usable HOME"), std::string::npos) << out;
    EXPECT_NE(out.find("kept in memory for this run"), std::string::npos) << out;
    EXPECT_TRUE(fs::is_empty(here)) << out;
  }
}

}  // namespace
}  // namespace nibbo
