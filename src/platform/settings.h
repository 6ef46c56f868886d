#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "platform/input.h"

namespace engine {

class Prefs;

// How a scene is looked at: a camera that follows its target close up, or
// one that shows the whole scene at once.
enum class CameraView { Follow, Whole };

// What the window and the picture use, after every source has had its say.
struct VideoOptions {
  bool fullscreen = false;
  bool vsync = true;
  bool light = true;
  CameraView view = CameraView::Follow;
  bool operator==(const VideoOptions&) const = default;
};

// Values of one source (the config file, the command line); what it leaves
// unset, it leaves to the others.
struct VideoChoice {
  std::optional<bool> fullscreen;
  std::optional<bool> vsync;
  std::optional<bool> light;
  std::optional<CameraView> view;
};

// The player's settings: volumes, mute, the window, the picture and the keys.
// They live in the settings store, so they outlast the run and a crash. For
// every video value, the command line of this run wins, then the store, then
// the config file, then the default; a value the player changes in the game
// wins from then on (it is stored, and the run's override for it is dropped).
class Settings {
 public:
  static constexpr int kVolumeStep = 10;  // percent

  Settings() = default;
  Settings(const Settings&) = delete;
  Settings& operator=(const Settings&) = delete;

  // Reads the store (null: defaults, kept in memory only) and hands the key
  // bindings to `input` from now on.
  void Attach(Prefs* prefs, Input* input);

  int MusicVolume() const { return music_; }      // 0..100
  int EffectsVolume() const { return effects_; }  // 0..100
  // The stored mute, or NIBBO_MUTE / the command line for this run.
  bool Muted() const { return muteOverride_.value_or(muted_); }
  VideoOptions Video() const;
  const KeyBindings& Keys() const { return keys_; }

  // Clamped to 0..100.
  void SetMusicVolume(int percent);
  void SetEffectsVolume(int percent);
  void SetMuted(bool muted);
  void SetFullscreen(bool on);
  void SetVsync(bool on);
  void SetLight(bool on);
  void SetView(CameraView view);
  // Puts `key` into `slot` of `action`. Refused (false, with a line for the
  // player in `problem`) when the key is reserved or already does something.
  bool Bind(Action action, int slot, SDL_Keycode key, std::string& problem);
  void ResetKeys();
  // Steers with `keys` from now on without storing them: a replay plays
  // under the bindings it was recorded with, whatever the store holds.
  void UseKeys(const KeyBindings& keys);

  // The [video] values of the config file.
  void SetConfigVideo(const VideoChoice& choice);
  // This run's command line; not stored.
  void SetCommandLine(const VideoChoice& video, std::optional<bool> muted);

  // Grows with every change, so that whoever applies the settings (the
  // window) can tell when to look again.
  uint32_t Generation() const { return generation_; }

  // Volumes and mute to the audio device.
  void ApplyAudio() const;

 private:
  void Changed();
  void Store(const char* key, int value);

  Prefs* prefs_ = nullptr;
  Input* input_ = nullptr;
  int music_ = 100;
  int effects_ = 100;
  bool muted_ = false;
  std::optional<bool> muteOverride_;
  VideoChoice stored_;
  VideoChoice config_;
  VideoChoice commandLine_;
  KeyBindings keys_ = KeyBindings::Defaults();
  uint32_t generation_ = 0;
};

const char* ActionName(Action action);
// A key as the settings screen shows it ("Up", "W", "Left Shift"); "-" for
// none.
std::string KeyLabel(SDL_Keycode key);
// Why `key` cannot go into `slot` of `action` in `keys`; empty when it can.
std::string BindingProblem(const KeyBindings& keys, Action action, int slot, SDL_Keycode key);

}  // namespace engine
