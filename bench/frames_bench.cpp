// Headless speed in the maze, the figures to track as the game grows.
// Run: build/release/nibbo_bench. items_per_second is frames per second;
// MazePlayProcess reports `x_real_time`, game time over the process's wall
// time. The README lists the figures and the machine they were taken on.
#include <SDL_keycode.h>
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "app/run.h"
#include "iterations.h"
#include "platform/engine.h"
#include "platform/log.h"
#include "platform/render.h"
#include "platform/settings.h"
#include "rules/state/GameRecord.h"
#include "rules/state/Look.h"
#include "scenes/common.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;

constexpr double kFrame = 1.0 / 60.0;
// A player who never stops: a new way every this many frames, in this order.
constexpr int kTurnEvery = 37;
constexpr SDL_Keycode kTurns[] = {SDLK_RIGHT, SDLK_UP,    SDLK_LEFT, SDLK_DOWN,
                                  SDLK_UP,    SDLK_RIGHT, SDLK_DOWN, SDLK_LEFT};
constexpr const char* kTurnNames[] = {"Right", "Up", "Left", "Down", "Up", "Right", "Down", "Left"};
constexpr int kTurnCount = static_cast<int>(std::size(kTurns));
constexpr int kPlayFrames = 10 * 60 * 60;  // ten game minutes

fs::path BenchDir() {
  return fs::temp_directory_path() / ("nibbo-bench-" + std::to_string(::getpid()));
}

// The maze with a moving player; after a game over, a fresh game in the
// maze, so that every frame measured is a maze frame.
class MazeRun {
 public:
  explicit MazeRun(bool light = true) : fresh_(record_) {
    engine::SetLogToStderr(false);
    engine::SetLogCapture(false);
    nibbo::Boot(e_, 1, (BenchDir() / "prefs").string());
    // For this run only, as the command line would: nothing is stored.
    nibbo::Look::SetCommandLineLight(e_.settings(), light);
    e_.LoadSceneNow("Skelvar_maze");
  }
  engine::Engine& engine() { return e_; }
  void Frame() {
    if (e_.ActiveSceneName() != "Skelvar_maze") {
      record_ = nibbo::GameRecord{};
      e_.LoadSceneNow("Skelvar_maze");
    }
    e_.input().BeginFrame();
    if (frame_ % kTurnEvery == 0) {
      const int turn = static_cast<int>(frame_ / kTurnEvery) % kTurnCount;
      if (frame_ > 0) e_.input().KeyUp(kTurns[(turn + kTurnCount - 1) % kTurnCount]);
      e_.input().KeyDown(kTurns[turn]);
    }
    e_.RunFrame(kFrame);
    ++frame_;
  }

 private:
  nibbo::GameRecord record_;
  nibbo::UseRecord fresh_;
  engine::Engine e_;
  uint64_t frame_ = 0;
};

// Argument: the Nibbo's light on (1, as the game starts) or off (0).
void MazeFrames(benchmark::State& state) {
  MazeRun run(state.range(0) != 0);
  for (auto _ : state) run.Frame();
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(MazeFrames)->ArgName("light")->Arg(1)->Arg(0)->Unit(benchmark::kMicrosecond);

// The same with the software renderer drawing every frame offscreen.
void MazeFramesDrawn(benchmark::State& state) {
  MazeRun run;
  engine::Renderer renderer;
  engine::Renderer::Options ro;
  ro.headless = true;
  if (!renderer.Init(ro)) {
    state.SkipWithError("no renderer");
    return;
  }
  for (auto _ : state) {
    run.Frame();
    renderer.Draw(run.engine());
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(MazeFramesDrawn)->Unit(benchmark::kMicrosecond)->Apply(FixedIterationsFromEnvironment);

// The input script of ten game minutes of play (as bench/scripted_runs.py
// writes its "play" run): the moving player above, and every ten seconds
// back to a new game if the last one is over.
std::string PlayScript() {
  std::string s;
  for (int f = 0, turn = 0; f < kPlayFrames; f += kTurnEvery, ++turn) {
    if (f > 0)
      s += std::to_string(f) + " key " + kTurnNames[(turn + kTurnCount - 1) % kTurnCount] + " up\n";
    s += std::to_string(f) + " key " + kTurnNames[turn % kTurnCount] + " down\n";
  }
  for (int f = 600; f < kPlayFrames; f += 600) {
    s += std::to_string(f) + " click Continue Menu Button\n";
    s += std::to_string(f + 5) + " click Play Button\n";
  }
  return s;
}

// The whole headless process, start-up and exit included; the argument as
// for MazeFrames.
void MazePlayProcess(benchmark::State& state) {
  const fs::path dir = BenchDir();
  fs::create_directories(dir);
  const fs::path script = dir / "play.txt";
  std::ofstream(script) << PlayScript();
  const std::string config = "NIBBO_CONFIG=" + (dir / "nibbo.toml").string();
  std::vector<std::string> args = {
      NIBBO_BINARY, "--headless",   "--prefs",  (dir / "prefs"),
      "--scene",    "Skelvar_maze", "--frames", std::to_string(kPlayFrames),
      "--input",    script.string()};
  if (state.range(0) == 0) args.emplace_back("--no-light");
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  std::vector<std::string> envStore;
  for (char** e = environ; *e != nullptr; ++e)
    if (std::string(*e).rfind("NIBBO_CONFIG=", 0) != 0) envStore.emplace_back(*e);
  envStore.push_back(config);
  std::vector<char*> envp;
  for (std::string& e : envStore) envp.push_back(e.data());
  envp.push_back(nullptr);
  posix_spawn_file_actions_t quiet;
  posix_spawn_file_actions_init(&quiet);
  posix_spawn_file_actions_addopen(&quiet, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&quiet, 2, "/dev/null", O_WRONLY, 0);
  double seconds = 0.0;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    pid_t pid = 0;
    if (posix_spawn(&pid, argv[0], &quiet, nullptr, argv.data(), envp.data()) != 0) {
      state.SkipWithError("cannot start the game");
      break;
    }
    int status = 0;
    waitpid(pid, &status, 0);
    const double s =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    state.SetIterationTime(s);
    seconds += s;
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
      state.SkipWithError("the game failed");
      break;
    }
  }
  posix_spawn_file_actions_destroy(&quiet);
  fs::remove_all(dir);
  if (state.iterations() > 0 && seconds > 0.0)
    state.counters["x_real_time"] =
        kPlayFrames * kFrame * static_cast<double>(state.iterations()) / seconds;
}
BENCHMARK(MazePlayProcess)
    ->ArgName("light")
    ->Arg(1)
    ->Arg(0)
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations(3);

}  // namespace

BENCHMARK_MAIN();
