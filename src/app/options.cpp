#include "app/options.h"

#include <CLI/CLI.hpp>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <limits>
#include <string_view>

#include "platform/text.h"

namespace nibbo {

std::optional<uint64_t> ParseCount(std::string_view text, uint64_t max) {
  if (text.empty() || text.size() > 20) return std::nullopt;
  uint64_t value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    const auto digit = static_cast<uint64_t>(c - '0');
    if (value > (max - digit) / 10) return std::nullopt;
    value = value * 10 + digit;
  }
  return value;
}

namespace {

// 0 once what went to standard output is there; 1, said on stderr, when it
// could not be written (a full disk, a closed pipe).
int Written(const char* what) {
  if (std::fflush(stdout) == 0 && std::ferror(stdout) == 0) return 0;
  std::fprintf(stderr, "nibbo: cannot write the %s: %s\n", what, std::strerror(errno));
  return 1;
}

}  // namespace

std::optional<int> ParseOptions(int argc, const char* const* argv, Options& out) {
  CLI::App app{"Nibbo: steer the Nibbo through the station maze, eat the dots, dodge the ghosts.",
               "nibbo"};
  app.set_version_flag("--version", std::string("nibbo ") + NIBBO_VERSION);
  auto* fullscreen =
      app.add_flag("--fullscreen", out.fullscreen, "Full screen for this run (not stored)");
  app.add_flag("--windowed", out.windowed, "In a window for this run (not stored)")
      ->excludes(fullscreen);
  app.add_flag("--no-vsync", out.noVsync,
               "Pace frames by sleeping instead of vsync for this run (not stored)");
  app.add_flag("--headless", out.headless,
               "No window and no audio device; every frame advances the clock by 1/60 s");
  app.add_option("--scene", out.scene, "The scene to start in")->default_str("menu");
  // Numbers are taken as text and read here: the library's own reading
  // takes hex, octal and wrapped negatives.
  std::string frames;
  std::string seed;
  CLI::Option* framesFlag =
      app.add_option("--frames", frames, "Run this many frames, then exit 0 (a whole number)");
  CLI::Option* seedFlag =
      app.add_option("--seed", seed, "Seed of every random draw (a whole number)")
          ->default_str("1");
  app.add_option("--input", out.inputFile, "A script of input events")->check(CLI::ExistingFile);
  app.add_option("--dump", out.dumpFile, "Write JSON Lines state snapshots here ('-' = stdout)");
  app.add_option("--screenshot", out.screenshotFile, "Save a PNG of the last frame");
  app.add_option("--prefs", out.prefsDir,
                 "Folder of the settings store (else $NIBBO_PREFS_DIR, else the user's)");
  app.add_option("--log", out.logFile, "Also write the debug log to this file");
  app.add_flag("--debug", out.debug, "Draw debug lines (tile links, colliders)");
  app.add_flag("--no-light", out.noLight,
               "Show the maze evenly lit, without the Nibbo's light (as [video] light = \"off\")");
  app.add_flag("--touch", out.touch,
               "Steer by swipes even without a touch screen (scripts' touch events)");
  CLI::Option* control = app.add_flag(
      "--control", out.control,
      "With --headless: read commands from stdin one line at a time, answer on stdout");
  CLI::Option* record =
      app.add_option("--record", out.recordFile, "Write this play as a replay to this file");
  CLI::Option* replay =
      app.add_option("--replay", out.replayFile, "Play a replay again (its own seed and scene)")
          ->check(CLI::ExistingFile);
  CLI::Option* verify = app.add_option(
      "--verify", out.verifyFile,
      "Check a replay ('-': standard input) headless, bounded, without network or files; "
      "prints one JSON line");
  std::string verifyCpu, verifyMemory, verifyFrames;
  CLI::Option* verifyCpuFlag = app.add_option(
      "--verify-cpu", verifyCpu, "With --verify: CPU seconds the check may take (default 60)");
  CLI::Option* verifyMemoryFlag =
      app.add_option("--verify-memory", verifyMemory,
                     "With --verify: MiB of address space the check may take (default 512)");
  CLI::Option* verifyFramesFlag = app.add_option(
      "--verify-frames", verifyFrames,
      "With --verify: frames a replay may run; one that ends later is refused (default 432000)");
  for (CLI::Option* o : {verifyCpuFlag, verifyMemoryFlag, verifyFramesFlag}) o->needs(verify);
  CLI::Option* input = app.get_option("--input");
  verify->excludes(replay)->excludes(record)->excludes(control)->excludes(input);
  replay->excludes(record)->excludes(control)->excludes(input);
  control->excludes(input);
  try {
    app.parse(argc, argv);
    if (out.control && !out.headless) throw CLI::ValidationError("--control", "needs --headless");
    if (out.control && out.dumpFile == "-")
      throw CLI::ValidationError("--dump", "'-' would mix with the control line's answers");
  } catch (const CLI::CallForHelp&) {
    std::fputs(app.help().c_str(), stdout);
    return Written("help text");
  } catch (const CLI::CallForVersion&) {
    std::printf("%s\n", app.version().c_str());
    return Written("version");
  } catch (const CLI::ParseError& e) {
    std::fprintf(stderr, "nibbo: %s\nRun 'nibbo --help' for the flags.\n", e.what());
    return 2;
  }
  const struct {
    CLI::Option* flag;
    const std::string& text;
    const char* name;
  } numbers[] = {{framesFlag, frames, "--frames"},
                 {seedFlag, seed, "--seed"},
                 {verifyCpuFlag, verifyCpu, "--verify-cpu"},
                 {verifyMemoryFlag, verifyMemory, "--verify-memory"},
                 {verifyFramesFlag, verifyFrames, "--verify-frames"}};
  for (const auto& n : numbers) {
    if (n.flag->count() == 0) continue;
    constexpr uint64_t kMax = std::numeric_limits<uint64_t>::max();
    const std::optional<uint64_t> value = ParseCount(n.text, kMax);
    if (!value) {
      std::fprintf(stderr, "nibbo: %s: '%s' is not a whole number from 0 to %llu\n", n.name,
                   engine::text::Quoted(n.text).c_str(), static_cast<unsigned long long>(kMax));
      return 2;
    }
    if (n.flag == framesFlag)
      out.frames = *value;
    else if (n.flag == seedFlag)
      out.seed = *value;
    else if (n.flag == verifyCpuFlag)
      out.verifyCpuSeconds = *value;
    else if (n.flag == verifyMemoryFlag)
      out.verifyMemoryMiB = *value;
    else
      out.verifyFrames = *value;
  }
  if (out.verifyCpuSeconds < 1 || out.verifyMemoryMiB < 64) {
    std::fprintf(stderr, "nibbo: --verify-cpu must be 1 or more, --verify-memory 64 or more\n");
    return 2;
  }
  return std::nullopt;
}

}  // namespace nibbo
