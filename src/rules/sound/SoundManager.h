#pragma once

#include <string_view>

#include "platform/audio.h"
#include "platform/engine.h"

namespace nibbo {

// The game's sound effects, named by strings and played through one shared
// source. Every field is process-wide: the most recently started manager
// serves every request.
class SoundManager : public engine::Component {
  NB_COMPONENT(SoundManager)

 public:
  static inline engine::AudioClip Eatnibbodot;
  static inline engine::AudioClip NibboKill;
  static inline engine::AudioClip NibboWalk;
  static inline engine::AudioClip EatEnergy;
  static inline engine::AudioClip DoTask;
  static inline engine::AudioClip FinishTask;
  static inline engine::AudioClip GhostFrighten;
  static inline engine::AudioClip GhostKill;
  static inline engine::AudioClip Alert;
  static inline engine::AudioClip stageclear;
  static inline engine::AudioClip Airlockopen;
  static inline engine::AudioClip Gameover;
  static inline engine::AudioClip Task;
  static inline engine::AudioClip pickup_cherry;
  static inline engine::Ref<engine::AudioSource> audioSrc;

  void OnStart() override;

  // Plays the effect loaded under `clip` (exact, case-sensitive) once, over
  // whatever already plays; any other name does nothing.
  static void PlaySound(std::string_view clip);
  // Silences the shared source (every sound on it) when `clip` is one of
  // the load names; any other name does nothing.
  static void Stopplaysound(std::string_view clip);

  // The clip field a load name selects, or null.
  static engine::AudioClip* ClipFor(std::string_view loadName);

 private:
  static void ReportUnknown(std::string_view clip);
};

}  // namespace nibbo
