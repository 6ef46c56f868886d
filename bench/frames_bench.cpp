// Headless frames per second in the maze: the figure to track as the game
// grows. Run: build/release/nibbo_bench (items_per_second = frames/s).
#include <benchmark/benchmark.h>

#include <filesystem>

#include "app/run.h"
#include "platform/engine.h"
#include "platform/log.h"
#include "platform/render.h"
#include "state/GameRecord.h"

namespace {

std::filesystem::path BenchPrefs() {
  return std::filesystem::temp_directory_path() / "nibbo-bench-prefs";
}

void MazeFrames(benchmark::State& state) {
  engine::SetLogToStderr(false);
  engine::SetLogCapture(false);
  nibbo::GameRecord record;
  nibbo::UseRecord fresh(record);
  engine::Engine e;
  nibbo::Boot(e, 1, BenchPrefs().string());
  e.LoadSceneNow("Skelvar_maze");
  for (auto _ : state) {
    e.input().BeginFrame();
    e.RunFrame(1.0 / 60.0);
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(MazeFrames)->Unit(benchmark::kMicrosecond);

// The same with the software renderer drawing every frame offscreen.
void MazeFramesDrawn(benchmark::State& state) {
  engine::SetLogToStderr(false);
  engine::SetLogCapture(false);
  nibbo::GameRecord record;
  nibbo::UseRecord fresh(record);
  engine::Engine e;
  nibbo::Boot(e, 1, BenchPrefs().string());
  engine::Renderer renderer;
  engine::Renderer::Options ro;
  ro.headless = true;
  if (!renderer.Init(ro)) {
    state.SkipWithError("no renderer");
    return;
  }
  e.LoadSceneNow("Skelvar_maze");
  for (auto _ : state) {
    e.input().BeginFrame();
    e.RunFrame(1.0 / 60.0);
    renderer.Draw(e);
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(MazeFramesDrawn)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
