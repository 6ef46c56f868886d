#pragma once

#include <nlohmann/json.hpp>

namespace engine {
class Engine;
class Renderer;
}  // namespace engine

namespace nibbo {

// A snapshot of the running game: clock, scene, game record, the settings,
// every scene object and the log lines since the previous snapshot; with a
// window, whether it is full screen.
nlohmann::json Snapshot(engine::Engine& engine, uint64_t framesRun,
                        const engine::Renderer* window = nullptr);

}  // namespace nibbo
