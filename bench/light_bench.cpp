// The Nibbo's light on the real maze: the caster as the game runs it beside
// a reference that tests every ray against every wall, from the same 1,000
// places spread over the corridors. Both must draw the same fan.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <vector>

#include "actors/effects/lightcaster.h"
#include "app/run.h"
#include "iterations.h"
#include "platform/engine.h"
#include "platform/log.h"
#include "platform/render.h"
#include "platform/settings.h"
#include "rules/maze/TileManager.h"
#include "rules/state/GameRecord.h"
#include "rules/state/Look.h"
#include "rules/state/Names.h"
#include "scenes/common.h"

namespace {

bool Corridor(int x, int y) {
  constexpr int W = nibbo::TileManager::kWidth;
  constexpr int H = nibbo::TileManager::kHeight;
  if (x < 1 || x > W || y < 1 || y > H) return false;
  return nibbo::TileManager::kMap[static_cast<size_t>((H - y) * (W + 1) + (x - 1))] == '1';
}

// Tile centres and the points halfway to the next tile right and up, thinned
// evenly to 1,000.
std::vector<engine::Vec3> CorridorPlaces() {
  std::vector<engine::Vec3> all;
  for (int y = 1; y <= nibbo::TileManager::kHeight; ++y) {
    for (int x = 1; x <= nibbo::TileManager::kWidth; ++x) {
      if (!Corridor(x, y)) continue;
      const auto fx = static_cast<float>(x);
      const auto fy = static_cast<float>(y);
      all.push_back({fx, fy, 0});
      if (Corridor(x + 1, y)) all.push_back({fx + 0.5f, fy, 0});
      if (Corridor(x, y + 1)) all.push_back({fx, fy + 0.5f, 0});
    }
  }
  std::vector<engine::Vec3> places;
  for (size_t i = 0; i < 1000; ++i) places.push_back(all[i * all.size() / 1000]);
  return places;
}

struct MazeLight {
  MazeLight() : fresh(record) {
    engine::SetLogToStderr(false);
    engine::SetLogCapture(false);
    nibbo::Boot(e, 1, (std::filesystem::temp_directory_path() / "nibbo-bench-prefs").string());
    e.LoadSceneNow(nibbo::names::kMazeScene);
    e.input().BeginFrame();
    e.RunFrame(1.0 / 60.0);
    nibbo = e.Find(nibbo::names::kNibbo);
    caster = nibbo != nullptr ? nibbo->GetComponent<nibbo::lightcaster>() : nullptr;
  }
  nibbo::GameRecord record;
  nibbo::UseRecord fresh;
  engine::Engine e;
  engine::GameObject* nibbo = nullptr;
  nibbo::lightcaster* caster = nullptr;
};

void Run(benchmark::State& state, bool reference) {
  MazeLight m;
  if (m.caster == nullptr || m.caster->mesh == nullptr) {
    state.SkipWithError("no light in the maze");
    return;
  }
  const std::vector<engine::Vec3> places = CorridorPlaces();
  // The two must agree before either is worth timing.
  std::vector<engine::Vec3> fan;
  for (size_t i = 0; i < places.size(); i += 37) {
    m.nibbo->SetPosition(places[i]);
    m.caster->referenceQueries = false;
    m.caster->OnFrame();
    fan = m.caster->Fan()->vertices;
    m.caster->referenceQueries = true;
    m.caster->OnFrame();
    if (fan != m.caster->Fan()->vertices) {
      state.SkipWithError("the caster and the reference drew different fans");
      return;
    }
  }
  m.caster->referenceQueries = reference;
  size_t next = 0;
  size_t rays = 0;
  for (auto _ : state) {
    m.nibbo->SetPosition(places[next]);
    next = (next + 1) % places.size();
    m.caster->OnFrame();
    rays += m.caster->Fan()->vertices.size() - 1;
    benchmark::DoNotOptimize(m.caster->Fan()->vertices.data());
  }
  state.SetItemsProcessed(state.iterations());
  state.counters["rays"] =
      benchmark::Counter(static_cast<double>(rays) / static_cast<double>(state.iterations()));
}

void LightCaster(benchmark::State& state) {
  Run(state, false);
}
void LightCasterReference(benchmark::State& state) {
  Run(state, true);
}
BENCHMARK(LightCaster)->Unit(benchmark::kMicrosecond);
BENCHMARK(LightCasterReference)->Unit(benchmark::kMicrosecond);

}  // namespace

namespace {

// The drawn maze frame on the software renderer, following the Nibbo, with
// and without its light: what the light map costs.
void DrawnMaze(benchmark::State& state, bool light) {
  engine::SetLogToStderr(false);
  engine::SetLogCapture(false);
  nibbo::GameRecord record;
  nibbo::UseRecord fresh(record);
  engine::Engine e;
  nibbo::Boot(e, 1, (std::filesystem::temp_directory_path() / "nibbo-bench-prefs").string());
  // For this run only, as the command line would: nothing is stored.
  nibbo::Look::SetCommandLineLight(e.settings(), light);
  e.settings().SetCommandLineChoice("settings.view", 0);  // the camera follows the Nibbo
  engine::Renderer renderer;
  engine::Renderer::Options ro;
  ro.headless = true;
  if (!renderer.Init(ro)) {
    state.SkipWithError("no renderer");
    return;
  }
  e.LoadSceneNow(nibbo::names::kMazeScene);
  for (auto _ : state) {
    e.input().BeginFrame();
    e.RunFrame(1.0 / 60.0);
    renderer.Draw(e);
  }
  state.SetItemsProcessed(state.iterations());
}
void MazeFramesDrawnLit(benchmark::State& state) {
  DrawnMaze(state, true);
}
void MazeFramesDrawnUnlit(benchmark::State& state) {
  DrawnMaze(state, false);
}
BENCHMARK(MazeFramesDrawnLit)->Unit(benchmark::kMicrosecond)->Apply(FixedIterationsFromEnvironment);
BENCHMARK(MazeFramesDrawnUnlit)
    ->Unit(benchmark::kMicrosecond)
    ->Apply(FixedIterationsFromEnvironment);

}  // namespace
