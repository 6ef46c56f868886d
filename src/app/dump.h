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

// One snapshot as a line of JSON (no line break). Text that is not UTF-8 (a
// name from a server, a scripted click) has U+FFFD in place of its bad bytes.
std::string SnapshotLine(const nlohmann::json& snapshot);

}  // namespace nibbo
