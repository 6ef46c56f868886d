#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "platform/input.h"

namespace engine {

class Prefs;

// What the window uses, after every source has had its say.
struct VideoOptions {
  bool fullscreen = false;
  bool vsync = true;
  bool operator==(const VideoOptions&) const = default;
};

// Values of one source (the config file, the command line); what it leaves
// unset, it leaves to the others.
struct VideoChoice {
  std::optional<bool> fullscreen;
  std::optional<bool> vsync;
};

// The player's settings: volumes, mute, the window, the keys, and the
// choices a layer above declares by their store keys (how its picture looks,
// say). They live in the settings store, so they outlast the run and a
// crash. For every video value and every choice, the command line of this
// run wins, then the store, then the config file, then the default; a value
// the player changes in the game wins from then on (it is stored, and the
// run's override for it is dropped).
class Settings {
 public:
  static constexpr int kVolumeStep = 10;  // percent

  Settings() = default;
  Settings(const Settings&) = delete;
  Settings& operator=(const Settings&) = delete;

  // Reads the store (null: defaults, kept in memory only) and hands the key
  // bindings of `input`'s actions to it from now on.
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
  // Puts `key` into `slot` of `action`. Refused (false, with a line for the
  // player in `problem`) when the key is reserved or already does something.
  bool Bind(ActionId action, int slot, SDL_Keycode key, std::string& problem);
  void ResetKeys();
  // Steers with `keys` from now on without storing them: a replay plays
  // under the bindings it was recorded with, whatever the store holds.
  void UseKeys(const KeyBindings& keys);

  // The [video] values of the config file.
  void SetConfigVideo(const VideoChoice& choice);
  // This run's command line; not stored.
  void SetCommandLine(const VideoChoice& video, std::optional<bool> muted);

  // The choice stored under `key`, a whole number; `fallback` when no
  // source has one.
  int Choice(std::string_view key, int fallback) const;
  // Stores `value` under `key`; this run's override for it is dropped.
  void SetChoice(const std::string& key, int value);
  // What the config file and this run's command line say for `key`
  // (nullopt: nothing).
  void SetConfigChoice(const std::string& key, std::optional<int> value);
  void SetCommandLineChoice(const std::string& key, std::optional<int> value);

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
  // The stored value is kept here only while there is no store.
  struct ChoiceSources {
    std::optional<int> stored;
    std::optional<int> config;
    std::optional<int> commandLine;
  };
  std::map<std::string, ChoiceSources, std::less<>> choices_;
  KeyBindings keys_;
  uint32_t generation_ = 0;
};

// A key as the settings screen shows it ("Up", "W", "Left Shift"); "-" for
// none.
std::string KeyLabel(SDL_Keycode key);
// Why `key` cannot go into `slot` of `action` in `keys`; empty when it can.
std::string BindingProblem(const KeyBindings& keys, ActionId action, int slot, SDL_Keycode key);

}  // namespace engine
