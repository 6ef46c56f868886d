#pragma once

#include "app/options.h"

namespace engine {
class Engine;
}

namespace nibbo {

// Everything a game needs before its first scene: the scene list, the seed,
// the settings store.
void Boot(engine::Engine& engine, uint64_t seed, const std::string& prefsDir);

// Runs the game as the options ask; returns the process exit code.
int Run(const Options& options);

}  // namespace nibbo
