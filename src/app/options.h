#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace nibbo {

struct Options {
  bool headless = false;
  bool fullscreen = false;
  bool windowed = false;
  bool noVsync = false;
  bool debug = false;
  bool touch = false;
  bool noLight = false;
  std::string scene = "menu";
  std::optional<uint64_t> frames;
  uint64_t seed = 1;
  std::string inputFile;
  std::string dumpFile;
  std::string screenshotFile;
  std::string prefsDir;
  std::string logFile;
  bool control = false;    // commands on stdin, answers on stdout
  std::string recordFile;  // write this play as a replay
  std::string replayFile;  // play a replay again (its own seed and scene)
  // Checks somebody else's replay: no window, sound, network or files,
  // within bounds, one JSON line of what it came to.
  std::string verifyFile;  // '-': standard input
  uint64_t verifyCpuSeconds = 60;
  uint64_t verifyMemoryMiB = 512;
  uint64_t verifyFrames = 2 * 60 * 60 * 60;  // two hours at 60 frames a second
};

// A plain decimal number from 0 to `max`: digits only, no sign, no base
// prefix, no white space. Nothing otherwise.
std::optional<uint64_t> ParseCount(std::string_view text, uint64_t max);

// Parses the command line. Returns an exit code when the program should stop
// at once (0 after --help or --version, 2 for a malformed flag, with the
// message already printed), nothing when it should run.
std::optional<int> ParseOptions(int argc, const char* const* argv, Options& out);

}  // namespace nibbo
