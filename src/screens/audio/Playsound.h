#pragma once

#include "platform/audio.h"
#include "platform/engine.h"

namespace nibbo {

// Plays one of two clips when a control or an animation event calls it.
class Playsound : public engine::Component {
  NB_COMPONENT(Playsound)

 public:
  engine::AudioClip playThisAudio;
  engine::AudioClip Walk;
  engine::AudioSource* audio_source = nullptr;

  // No scene calls PlayAudio; the maze's walk animation calls PlayWalkAudio.
  void PlayAudio() {
    if (audio_source != nullptr) audio_source->PlayOneShot(playThisAudio);
  }
  void PlayWalkAudio() {
    if (audio_source != nullptr) audio_source->PlayOneShot(Walk);
  }
};

}  // namespace nibbo
