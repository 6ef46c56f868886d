#pragma once

#include <nlohmann/json.hpp>

namespace engine {
class Engine;
}

namespace nibbo {

// A snapshot of the running game: clock, scene, game record, every scene
// object and the log lines since the previous snapshot.
nlohmann::json Snapshot(engine::Engine& engine, uint64_t framesRun);

}  // namespace nibbo
