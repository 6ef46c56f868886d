#pragma once

#include <string_view>

#include "platform/audio.h"
#include "platform/engine.h"
#include "rules/state/Game.h"

namespace nibbo {

// The game's sound effects, named by strings and played through one shared
// source. The clips and the source are the engine's (`Game::sounds`): the
// most recently started manager of an engine serves its every request.
class SoundManager : public engine::Component {
  NB_COMPONENT(SoundManager)

 public:
  void OnStart() override;

  // Plays the effect loaded under `clip` (exact, case-sensitive) once, over
  // whatever already plays; any other name does nothing.
  static void PlaySound(engine::Engine& e, std::string_view clip);
  // Silences the shared source (every sound on it) when `clip` is one of
  // the load names; any other name does nothing.
  static void Stopplaysound(engine::Engine& e, std::string_view clip);

  // The clip field a load name selects, or null.
  static engine::AudioClip SoundClips::*FieldFor(std::string_view loadName);
  // That field of `e`'s clips, or null.
  static engine::AudioClip* ClipFor(engine::Engine& e, std::string_view loadName);

 private:
  static void ReportUnknown(std::string_view clip);
};

}  // namespace nibbo
