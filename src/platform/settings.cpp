/*
 * Holds the player's settings and decides which source wins for each: the command line, what is
 * stored, the config, then a default. Attach comes first and loads volumes, flags and keys from
 * the Prefs. The setters change the value in memory, write it through Store when there are Prefs,
 * and end in Changed, which counts a new generation and sets the audio again. Key sets are also
 * handed to the Input, so that they take effect at once.
 */
#include "platform/settings.h"

#include <SDL_keyboard.h>

#include <algorithm>
#include <cstdlib>
#include <string_view>

#include "platform/audio.h"
#include "platform/prefs.h"

namespace engine {
namespace {

constexpr const char* kMusicKey = "settings.music_volume";
constexpr const char* kEffectsKey = "settings.effects_volume";
constexpr const char* kMuteKey = "settings.mute";
constexpr const char* kFullscreenKey = "settings.fullscreen";
constexpr const char* kVsyncKey = "settings.vsync";

// The keys whose job is fixed: menus, the way back, the window.
struct Reserved {
  SDL_Keycode key;
  const char* job;
};
constexpr Reserved kReserved[] = {
    {SDLK_ESCAPE, "going back"}, {SDLK_AC_BACK, "going back"}, {SDLK_RETURN, "menus"},
    {SDLK_KP_ENTER, "menus"},    {SDLK_SPACE, "menus"},        {SDLK_TAB, "menus"},
    {SDLK_BACKSPACE, "typing"},  {SDLK_F3, "the debug lines"}, {SDLK_F11, "full screen"},
    {SDLK_F12, "screenshots"},
};

// Builds the name a binding is stored under: an action called "Jump" in slot 0 gives
// "keys.jump.1". Changing the format would orphan the keys players have stored.
std::string KeyName(const KeyBindings& keys, ActionId a, int slot) {
  std::string name = "keys.";
  for (const char* c = keys.Name(a); *c != '\0'; ++c)
    name += static_cast<char>(*c >= 'A' && *c <= 'Z' ? *c - 'A' + 'a' : *c);
  name += '.';
  name += std::to_string(slot + 1);
  return name;
}

bool MutedByEnvironment() {
  const char* v = std::getenv("NIBBO_MUTE");
  return v != nullptr && std::string_view(v) != "0";
}

// Nothing stored is kept apart from a stored "off", since only the former lets Video go on to the
// config.
std::optional<bool> StoredFlag(const Prefs& p, const char* key) {
  if (!p.HasKey(key)) return std::nullopt;
  return p.GetInt(key) != 0;
}

}  // namespace

std::string KeyLabel(SDL_Keycode key) {
  if (key == 0) return "-";
  const char* name = SDL_GetKeyName(key);
  if (name != nullptr && *name != '\0') return name;
  std::string code = "#";
  code += std::to_string(key);
  return code;
}

// Returns an empty string when the key may be used, else a sentence for the player. Reserved keys
// are checked before those taken by other actions.
std::string BindingProblem(const KeyBindings& keys, ActionId action, int slot, SDL_Keycode key) {
  if (key == 0 || key == SDLK_UNKNOWN) return "That key cannot be told apart";
  for (const Reserved& r : kReserved)
    if (r.key == key) return KeyLabel(key) + " is kept for " + r.job;
  for (ActionId other = 0; other < keys.Count(); ++other) {
    for (int s = 0; s < kKeySlots; ++s) {
      // Binding a slot to the key it already has is fine, but the same key in the action's other
      // slot counts as taken.
      if ((other == action && s == slot) || keys.At(other, s) != key) continue;
      return KeyLabel(key) + " is taken by " + keys.Name(other);
    }
  }
  return {};
}

void Settings::Attach(Prefs* prefs, Input* input) {
  prefs_ = prefs;
  input_ = input;
  muteOverride_ = MutedByEnvironment() ? std::optional<bool>(true) : std::nullopt;
  const KeyBindings defaults =
      input_ != nullptr ? KeyBindings::Defaults(input_->Actions()) : KeyBindings{};
  keys_ = defaults;
  if (prefs_ != nullptr) {
    const Prefs& p = *prefs_;
    music_ = std::clamp(p.GetInt(kMusicKey, 100), 0, 100);
    // Hand-edited values are pulled into range, so a stored 250 becomes 100.
    effects_ = std::clamp(p.GetInt(kEffectsKey, 100), 0, 100);
    muted_ = p.GetInt(kMuteKey, 0) != 0;
    stored_.fullscreen = StoredFlag(p, kFullscreenKey);
    stored_.vsync = StoredFlag(p, kVsyncKey);
    // A stored set of keys that no longer makes sense (hand-edited, or from
    // a build with other reserved keys) falls back to the defaults as a whole,
    // so that the player is never left without a way to steer.
    KeyBindings keys = defaults;
    bool valid = true;
    // All stored keys are read before any is checked, as BindingProblem compares against the whole
    // set. If the player swapped two keys, checking halfway would find one of them twice.
    for (ActionId a = 0; a < keys.Count(); ++a) {
      for (int s = 0; s < kKeySlots; ++s) {
        const std::string name = KeyName(keys, a, s);
        if (p.HasKey(name)) keys.At(a, s) = p.GetInt(name);
      }
    }
    for (ActionId a = 0; a < keys.Count() && valid; ++a) {
      for (int s = 0; s < kKeySlots && valid; ++s) {
        const SDL_Keycode k = keys.At(a, s);
        // A stored 0 is an empty slot and allowed here, though BindingProblem refuses it as a new
        // key.
        valid = k == 0 || BindingProblem(keys, a, s, k).empty();
      }
    }
    keys_ = valid ? keys : defaults;
  }
  if (input_ != nullptr) input_->SetBindings(keys_);
  Changed();
}

VideoOptions Settings::Video() const {
  VideoOptions v;
  // Takes the first source that has a value and leaves the default in place if none has: a stored
  // "off" beats a config "on".
  auto pick = [](auto& out, const auto& cli, const auto& stored, const auto& config) {
    if (cli)
      out = *cli;
    else if (stored)
      out = *stored;
    else if (config)
      out = *config;
  };
  pick(v.fullscreen, commandLine_.fullscreen, stored_.fullscreen, config_.fullscreen);
  pick(v.vsync, commandLine_.vsync, stored_.vsync, config_.vsync);
  return v;
}

int Settings::Choice(std::string_view key, int fallback) const {
  const auto it = choices_.find(key);
  const ChoiceSources* c = it != choices_.end() ? &it->second : nullptr;
  if (c != nullptr && c->commandLine) return *c->commandLine;
  // With Prefs attached they alone are the stored source; the value kept in memory counts only
  // without them.
  if (prefs_ != nullptr) {
    const std::string name(key);
    if (prefs_->HasKey(name)) return prefs_->GetInt(name);
  } else if (c != nullptr && c->stored) {
    return *c->stored;
  }
  if (c != nullptr && c->config) return *c->config;
  return fallback;
}

void Settings::SetChoice(const std::string& key, int value) {
  ChoiceSources& c = choices_[key];
  // A command-line value would go on winning in Choice and hide the one just set.
  c.commandLine.reset();
  if (prefs_ == nullptr) c.stored = value;
  Store(key.c_str(), value);
}

void Settings::SetConfigChoice(const std::string& key, std::optional<int> value) {
  choices_[key].config = value;
  Changed();
}

void Settings::SetCommandLineChoice(const std::string& key, std::optional<int> value) {
  choices_[key].commandLine = value;
  Changed();
}

void Settings::SetMusicVolume(int percent) {
  music_ = std::clamp(percent, 0, 100);
  Store(kMusicKey, music_);
}

void Settings::SetEffectsVolume(int percent) {
  effects_ = std::clamp(percent, 0, 100);
  Store(kEffectsKey, effects_);
}

void Settings::SetMuted(bool muted) {
  muted_ = muted;
  // Drops the override from the environment or command line, so the player's own choice counts
  // from now on.
  muteOverride_.reset();
  Store(kMuteKey, muted ? 1 : 0);
}

void Settings::SetFullscreen(bool on) {
  stored_.fullscreen = on;
  commandLine_.fullscreen.reset();
  Store(kFullscreenKey, on ? 1 : 0);
}

void Settings::SetVsync(bool on) {
  stored_.vsync = on;
  commandLine_.vsync.reset();
  Store(kVsyncKey, on ? 1 : 0);
}

bool Settings::Bind(ActionId action, int slot, SDL_Keycode key, std::string& problem) {
  // Out of range returns false and leaves problem as it was, so callers should not rely on a text
  // there.
  if (action < 0 || action >= keys_.Count() || slot < 0 || slot >= kKeySlots) return false;
  problem = BindingProblem(keys_, action, slot, key);
  if (!problem.empty()) return false;
  keys_.At(action, slot) = key;
  if (input_ != nullptr) input_->SetBindings(keys_);
  Store(KeyName(keys_, action, slot).c_str(), key);
  return true;
}

// Neither checks the keys nor stores them, so the next Attach loads the stored set again.
void Settings::UseKeys(const KeyBindings& keys) {
  keys_ = keys;
  if (input_ != nullptr) input_->SetBindings(keys_);
  Changed();
}

void Settings::ResetKeys() {
  keys_ = KeyBindings::Defaults(keys_.actions);
  if (input_ != nullptr) input_->SetBindings(keys_);
  // The stored keys are deleted, not overwritten with the defaults, so a later Attach finds none
  // and uses the defaults of its own time.
  if (prefs_ != nullptr)
    for (ActionId a = 0; a < keys_.Count(); ++a)
      for (int s = 0; s < kKeySlots; ++s) prefs_->DeleteKey(KeyName(keys_, a, s));
  Changed();
}

void Settings::SetConfigVideo(const VideoChoice& choice) {
  config_ = choice;
  Changed();
}

void Settings::SetCommandLine(const VideoChoice& video, std::optional<bool> muted) {
  commandLine_ = video;
  // Without a value here, a mute from the environment stays. Attach sets the override anew, so
  // this has to come after it.
  if (muted) muteOverride_ = muted;
  Changed();
}

void Settings::ApplyAudio() const {
  Audio& audio = GetAudio();
  audio.SetGroupVolume(AudioGroup::Music, static_cast<float>(music_) / 100.0f);
  audio.SetGroupVolume(AudioGroup::Effects, static_cast<float>(effects_) / 100.0f);
  audio.SetMuted(Muted());
}

void Settings::Store(const char* key, int value) {
  if (prefs_ != nullptr) prefs_->SetInt(key, value);
  Changed();
}

// Runs after every setter, even if the value is the same, so a new generation means a setting may
// have changed, not that it did.
void Settings::Changed() {
  ++generation_;
  ApplyAudio();
}

}  // namespace engine
