/*
 * Turns the command line into an Options. Flags are declared in groups that bind straight to the
 * struct's fields, except the whole numbers, which are caught as text in a local table and
 * converted only once the parse has succeeded. ParseOptions fixes the order: window and run flags,
 * then the numbers, then the replay flags, whose rules refer to options that must already be
 * registered. A bad combination surfaces as a CLI11 exception and ends in exit code 2; help and
 * version end in 0, or 1 when standard output did not take the text.
 */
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
  // The largest uint64_t, 18446744073709551615, has 20 digits, so longer text is refused unread,
  // even if it is only padded with zeros.
  if (text.empty() || text.size() > 20) return std::nullopt;
  uint64_t value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    const auto digit = static_cast<uint64_t>(c - '0');
    // Tested before the multiplication, because an unsigned overflow would wrap unnoticed. With
    // max 255, "256" stops at its last digit: (255 - 6) / 10 is 24 and value is already 25. "255"
    // passes, as (255 - 5) / 10 is 25.
    if (value > (max - digit) / 10) return std::nullopt;
    value = value * 10 + digit;
  }
  return value;
}

namespace {

// 0 once what went to standard output is there; 1, said on stderr, when it
// could not be written (a full disk, a closed pipe).
int Written(const char* what) {
  // The flush brings out errors still hidden in the buffer; ferror remembers an earlier failed
  // write even when the flush itself has nothing left to do.
  if (std::fflush(stdout) == 0 && std::ferror(stdout) == 0) return 0;
  std::fprintf(stderr, "nibbo: cannot write the %s: %s\n", what, std::strerror(errno));
  return 1;
}

constexpr const char* kEnvironment = R"(Environment:
  NIBBO_CONFIG           the config file (else $XDG_CONFIG_HOME/nibbo/nibbo.toml
                         when absolute, else ~/.config/nibbo/nibbo.toml)
  NIBBO_PREFS_DIR        the settings store's folder (as --prefs)
  NIBBO_ASSET_DIR        the folder of sprites, sounds and icons
  NIBBO_MUTE             anything but 0: no sound
  NIBBO_ADS              0: no ads
  NIBBO_SCORE_SERVER     the score server's address ([scores] server)
  NIBBO_SCORE_KEY        the key scores are signed with ([scores] key)
  NIBBO_LEADERBOARD      the leaderboard's address ([leaderboard] url)
  NIBBO_LB_PRIVATE_CODE  the leaderboard's code for adding
  NIBBO_LB_PUBLIC_CODE   the leaderboard's code for reading
  NIBBO_SOURCE_URL       the source page the menu links to ([links] source)
See nibbo(6) and nibbo.toml(5).)";

// A flag taken as text and read here as a whole number: the library's own
// reading takes hex, octal and wrapped negatives.
struct Number {
  const char* flag;
  const char* help;
  std::string text = {};
  // Null until the flag is registered. After the parse its count tells a flag that was given from
  // one left out, whose default must stay.
  CLI::Option* option = nullptr;
};
// Indexes both the Number array in ParseOptions and the target table in TakeNumbers, so the three
// must keep the same order; kNumbers is their length.
enum NumberIndex { kFrames, kSeed, kVerifyCpu, kVerifyMemory, kVerifyFrames, kNumbers };

void AddWindowFlags(CLI::App& app, Options& out) {
  // Kept so that --windowed can exclude it: giving both is a parse error, not a matter of which
  // came last.
  auto* fullscreen =
      app.add_flag("--fullscreen", out.fullscreen, "Full screen for this run (not stored)");
  app.add_flag("--windowed", out.windowed, "In a window for this run (not stored)")
      ->excludes(fullscreen);
  app.add_flag("--no-vsync", out.noVsync,
               "Pace frames by sleeping instead of vsync for this run (not stored)");
  app.add_flag("--debug", out.debug, "Draw debug lines (tile links, colliders)");
  app.add_flag("--no-light", out.noLight,
               "Show the maze evenly lit, without the Nibbo's light (as [video] light = \"off\")");
  app.add_flag("--touch", out.touch,
               "Steer by swipes even without a touch screen (scripts' touch events)");
}

void AddRunFlags(CLI::App& app, Options& out) {
  app.add_flag("--headless", out.headless,
               "No window and no audio device; every frame advances the clock by 1/60 s");
  // default_str only sets what the help shows; the scene used when the flag is absent is the
  // initial value in Options, so the two must be changed together.
  app.add_option("--scene", out.scene, "The scene to start in")->default_str("menu");
  app.add_option("--input", out.inputFile, "A script of input events")->check(CLI::ExistingFile);
  app.add_option("--dump", out.dumpFile, "Write JSON Lines state snapshots here ('-' = stdout)");
  app.add_option("--screenshot", out.screenshotFile, "Save a PNG of the last frame");
  app.add_option("--prefs", out.prefsDir,
                 "Folder of the settings store (else $NIBBO_PREFS_DIR, else the user's)");
  app.add_option("--log", out.logFile, "Also write the debug log to this file");
}

// The replay flags, which go with --headless runs and not with each other.
void AddReplayFlags(CLI::App& app, Options& out, Number (&numbers)[kNumbers]) {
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
  // A limit without --verify is a parse error. The option pointers are read here, so the numbers
  // must have been registered before this call.
  for (int i : {kVerifyCpu, kVerifyMemory, kVerifyFrames}) numbers[i].option->needs(verify);
  // get_option throws when the name is unknown, so AddRunFlags has to come first.
  CLI::Option* input = app.get_option("--input");
  // An exclusion holds in both directions, so each pair is named once. What remains allowed is
  // --record together with --control or with --input.
  verify->excludes(replay)->excludes(record)->excludes(control)->excludes(input);
  replay->excludes(record)->excludes(control)->excludes(input);
  control->excludes(input);
}

// The numbers given, into `out`; an exit code when one is not a number.
std::optional<int> TakeNumbers(const Number (&numbers)[kNumbers], Options& out) {
  // --frames has no target here: its field is an optional, so that "not given" stays distinct from
  // 0, and it is set on its own below.
  uint64_t* targets[kNumbers] = {nullptr, &out.seed, &out.verifyCpuSeconds, &out.verifyMemoryMiB,
                                 &out.verifyFrames};
  for (int i = 0; i < kNumbers; ++i) {
    if (numbers[i].option->count() == 0) continue;
    constexpr uint64_t kMax = std::numeric_limits<uint64_t>::max();
    const std::optional<uint64_t> value = ParseCount(numbers[i].text, kMax);
    if (!value) {
      std::fprintf(stderr, "nibbo: %s: '%s' is not a whole number from 0 to %llu\n",
                   numbers[i].flag, engine::text::Quoted(numbers[i].text).c_str(),
                   static_cast<unsigned long long>(kMax));
      return 2;
    }
    if (i == kFrames) out.frames = *value;
    if (targets[i] != nullptr) *targets[i] = *value;
  }
  // The struct's defaults, 60 and 512, pass this test. A --verify-memory of 63 is refused and 64
  // is taken; --verify-frames has no lower bound.
  if (out.verifyCpuSeconds < 1 || out.verifyMemoryMiB < 64) {
    std::fprintf(stderr, "nibbo: --verify-cpu must be 1 or more, --verify-memory 64 or more\n");
    return 2;
  }
  return std::nullopt;
}

}  // namespace

std::optional<int> ParseOptions(int argc, const char* const* argv, Options& out) {
  CLI::App app{"Nibbo: steer the Nibbo through the station maze, eat the dots, dodge the ghosts.",
               "nibbo"};
  app.set_version_flag("--version", std::string("nibbo ") + NIBBO_VERSION);
  app.footer(kEnvironment);
  AddWindowFlags(app, out);
  AddRunFlags(app, out);
  Number numbers[kNumbers] = {
      {"--frames", "Run this many frames, then exit 0 (a whole number)"},
      {"--seed", "Seed of every random draw (a whole number; default 1)"},
      {"--verify-cpu", "With --verify: CPU seconds the check may take (default 60)"},
      {"--verify-memory", "With --verify: MiB of address space the check may take (default 512)"},
      {"--verify-frames",
       "With --verify: frames a replay may run; one that ends later is refused (default 432000)"}};
  // CLI11 keeps a reference to n.text and fills it during the parse, so the array must stay in
  // place until TakeNumbers has read it.
  for (Number& n : numbers) n.option = app.add_option(n.flag, n.text, n.help);
  AddReplayFlags(app, out, numbers);
  try {
    app.parse(argc, argv);
    // Thrown inside the try so that these two rules are reported by the same handler, with the
    // same exit code, as the library's own errors.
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
    // The help and version exceptions derive from ParseError too, so this handler must stay last;
    // placed first, it would turn --help into an error with code 2.
    std::fprintf(stderr, "nibbo: %s\nRun 'nibbo --help' for the flags.\n", e.what());
    return 2;
  }
  return TakeNumbers(numbers, out);
}

}  // namespace nibbo
