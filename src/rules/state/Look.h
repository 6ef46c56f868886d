#pragma once

#include <filesystem>
#include <optional>

namespace engine {
class Settings;
}

namespace nibbo {

// How the maze is looked at: a camera that follows the Nibbo close up, or
// one that shows the whole maze at once.
enum class CameraView { Follow, Whole };

// The player's choice of how the maze is shown: the light effect and the
// camera. Kept among the engine's settings under "settings.light" (0 off, 1
// on) and "settings.view" (0 follow, 1 whole), so the store and the config
// file's [video] table read as they always have.
struct Look {
  bool light = true;
  CameraView view = CameraView::Follow;
  bool operator==(const Look&) const = default;

  // What every source says together (see engine::Settings).
  static Look Of(const engine::Settings& settings);
  // The player's choice, stored.
  static void SetLight(engine::Settings& settings, bool on);
  static void SetView(engine::Settings& settings, CameraView view);
  // This run's command line (--no-light); nullopt: no say.
  static void SetCommandLineLight(engine::Settings& settings, std::optional<bool> on);

  // The config file's [video] table: `light = "on"|"off"` and
  // `view = "follow"|"whole"`. Other values keep the defaults, with a line
  // in the log naming the key.
  static Look FromConfig(const std::filesystem::path& file);
  // Puts what the config file says beneath what the player stored.
  static void SetConfig(engine::Settings& settings, const Look& look);
};

}  // namespace nibbo
