#include "app/replay_check.h"

#include <SDL.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

#include "app/dump.h"
#include "app/play.h"
#include "app/replay.h"
#include "app/sandbox.h"
#include "platform/audio.h"
#include "platform/engine.h"
#include "platform/http.h"
#include "platform/log.h"
#include "rules/state/Game.h"
#include "rules/state/GameRecord.h"
#include "rules/state/Names.h"
#include "scenes/common.h"

namespace nibbo {

namespace {

// The largest replay a check reads: the score server's own limit for an
// inflated one.
constexpr size_t kMaxVerifiedReplay = size_t{4} << 20;
// The longest frame step live play takes (see kLongestFrame), in whole
// microseconds: a replay with longer ones was not played.
constexpr int32_t kLongestStep = 250000;
// A folder that cannot be made: the settings store then lives in memory.
constexpr const char* kNowhere = "/proc/self/nibbo-no-store";

enum class Read { Ok, Failed, TimedOut };

// Reads at most `limit` bytes of `path` ('-': standard input) within
// `seconds` of wall-clock time: a FIFO or a pipe that never sends must not
// hold a check for ever (its CPU bound does not run while it waits).
Read ReadAtMost(const std::string& path, size_t limit, uint64_t seconds, std::string& text) {
  const bool standardInput = path == "-";
  // Without blocking: opening a FIFO waits for a writer otherwise.
  const int fd =
      standardInput ? STDIN_FILENO : ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return Read::Failed;
  using Clock = std::chrono::steady_clock;
  const Clock::time_point deadline = Clock::now() + std::chrono::seconds(seconds);
  Read result = Read::Ok;
  char buffer[65536];
  while (text.size() < limit) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    pollfd ready{fd, POLLIN, 0};
    const int n = left > 0 ? ::poll(&ready, 1, static_cast<int>(left)) : 0;
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      result = n == 0 ? Read::TimedOut : Read::Failed;
      break;
    }
    const ssize_t got = ::read(fd, buffer, std::min(sizeof buffer, limit - text.size()));
    if (got < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    if (got < 0) result = Read::Failed;
    if (got <= 0) break;
    text.append(buffer, static_cast<size_t>(got));
  }
  if (!standardInput) ::close(fd);
  return result;
}

nlohmann::json Refusal(const std::string& kind, const std::string& reason) {
  return {{"result", "refused"}, {"refusal", kind}, {"reason", reason}};
}

// Bounds the process, then reads and looks over the replay before anything
// of it runs; the refusal, if it is refused.
std::optional<nlohmann::json> TakeReplay(const Options& options, Replay& replay) {
  RunBounds bounds;
  bounds.cpuSeconds = options.verifyCpuSeconds;
  bounds.memoryBytes = options.verifyMemoryMiB << 20;
  // No file grows, but for the answer when standard output is one.
  struct stat out {};
  if (::fstat(STDOUT_FILENO, &out) == 0 && S_ISREG(out.st_mode))
    bounds.fileBytes = static_cast<uint64_t>(out.st_size) + 4096;
  if (const std::string failed = LimitProcess(bounds); !failed.empty())
    return Refusal("sandbox", "cannot bound the run (" + failed + ")");
  std::string text;
  switch (ReadAtMost(options.verifyFile, kMaxVerifiedReplay + 1, options.verifyCpuSeconds, text)) {
    case Read::Ok:
      break;
    case Read::Failed:
      return Refusal("input", "cannot read the replay");
    case Read::TimedOut:
      return Refusal("input", "the replay did not arrive within " +
                                  std::to_string(options.verifyCpuSeconds) + " s");
  }
  if (text.size() > kMaxVerifiedReplay) return Refusal("too large", "replay too large");
  std::string error;
  if (!ParseReplay(text, replay, error)) {
    const bool otherVersion = !replay.version.empty() && replay.version != NIBBO_VERSION;
    return Refusal(otherVersion ? "version" : "not a replay", error);
  }
  const ScriptEvent& end = replay.events.back();
  if (!end.result)
    return Refusal("not a replay", "the replay's end line does not say how the game stood");
  if (end.frame > options.verifyFrames)
    return Refusal("endless", "endless: the replay ends after " + std::to_string(end.frame) +
                                  " frames, past the " + std::to_string(options.verifyFrames) +
                                  " a check runs");
  for (const ScriptEvent& ev : replay.events)
    if (ev.kind == ScriptEvent::Kind::Delta &&
        (ev.microseconds < 0 || ev.microseconds > kLongestStep))
      return Refusal("not a replay", "frame " + std::to_string(ev.frame) + " steps " +
                                         std::to_string(ev.microseconds) +
                                         " microseconds; play never steps more than 0.25 s");
  return std::nullopt;
}

// How the game stood after the replay was played again, beside how the
// replay says it ended.
nlohmann::json Outcome(engine::Engine& engine, const ScriptEvent& end, uint64_t frames,
                       bool confined) {
  const GameRecord& r = Record(engine);
  const bool same =
      frames == end.frame && r.score == end.score && r.lives == end.lives && r.Level == end.level;
  // The last life is lost: the continue screen is showing (which starts the
  // record over, keeping the final score as lastScore), or the record is
  // caught between the loss and that screen.
  const bool over = r.lives == 0 || engine.ActiveSceneName() == names::kContinueScene;
  nlohmann::json j = {{"result", same ? "as recorded" : "different"},
                      {"score", r.score},
                      {"lives", r.lives},
                      {"level", r.Level},
                      {"gameOver", over},
                      {"lastScore", r.lastScore},
                      {"frames", frames},
                      {"sandbox", confined ? "seccomp" : "limits only"}};
  if (!same)
    j["reason"] = "the replay says it ended after " + std::to_string(end.frame) +
                  " frames with score " + std::to_string(end.score) + ", lives " +
                  std::to_string(end.lives) + ", level " + std::to_string(end.level) +
                  "; played again it ended after " + std::to_string(frames) +
                  " frames with score " + std::to_string(r.score) + ", lives " +
                  std::to_string(r.lives) + ", level " + std::to_string(r.Level);
  return j;
}

// What a verifying run came to: refused before it ran (not a replay, another
// version, too long), or played to its end and compared with it.
nlohmann::json VerifyReplay(const Options& options) {
  Replay replay;
  if (std::optional<nlohmann::json> refused = TakeReplay(options, replay)) return *refused;
  const ScriptEvent end = replay.events.back();

  // Start-up, then the filter: what the replay steers runs without the
  // network and cannot write a file.
  SDL_SetHint(SDL_HINT_VIDEODRIVER, "dummy");
  if (SDL_Init(SDL_INIT_EVENTS) != 0)
    return Refusal("sandbox", std::string("SDL could not start: ") + SDL_GetError());
  engine::GetAudio().OpenSilent();
  // Down after the engine, whichever way this returns.
  struct Down {
    ~Down() {
      engine::GetAudio().Close();
      SDL_Quit();
    }
  } down;
  // Every request fails at once, as a game that is offline.
  engine::Http::Get().Shutdown();
  engine::Engine engine;
  // Neither the operator's config file nor a settings store on disk: the
  // replay alone decides the run.
  BootEngine(engine, replay.seed, kNowhere, /*readConfig=*/false);
  engine.settings().UseKeys(replay.keys);
  if (engine.SceneIndex(replay.scene) < 0)
    return Refusal("not a replay", "no scene named '" + replay.scene + "'");
  ForceTouchControls(engine, replay.touch);
  std::string unconfined;
  const bool confined = ConfineSyscalls(unconfined);
  if (!confined) engine::Log("Checking a replay without the system call filter: " + unconfined);
  engine.LoadSceneNow(replay.scene);
  Play play(engine, std::move(replay.events));
  while (!play.Ended()) play.Frame();
  return Outcome(engine, end, play.frames, confined);
}

}  // namespace

int Verify(const Options& options) {
  const nlohmann::json j = VerifyReplay(options);
  const std::string line = SnapshotLine(j) + "\n";
  if (std::fwrite(line.data(), 1, line.size(), stdout) != line.size() || std::fflush(stdout) != 0) {
    std::fprintf(stderr, "nibbo: cannot write the answer\n");
    return 3;
  }
  const std::string result = j["result"];
  return result == "as recorded" ? 0 : result == "different" ? 1 : 2;
}

}  // namespace nibbo
