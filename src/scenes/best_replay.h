#pragma once

#include <filesystem>

namespace engine {
class Prefs;
}

namespace nibbo::scene {

// The replay of the device's best game, kept beside the settings store.
std::filesystem::path BestReplayFile(const engine::Prefs& prefs);

// The title screen's "watch" control asks; the frame loop, which owns the
// window, takes the request once and plays the replay.
void RequestWatchBest();
bool TakeWatchBestRequest();

}  // namespace nibbo::scene
