#pragma once

#include <cstdint>
#include <functional>
#include <memory>

#include "app/options.h"

namespace engine {
class Renderer;
}

namespace nibbo {

struct Play;

// The control line: reads commands from standard input until quit or the
// end of input, and answers every one with one line of JSON. `load` starts
// the scene, before the first command that needs it; a screenshot makes
// `renderer` if there is none.
void RunControlLine(const Options& options, Play& play, uint64_t& seed,
                    const std::function<void()>& load, std::unique_ptr<engine::Renderer>& renderer);

}  // namespace nibbo
