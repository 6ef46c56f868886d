/*
 * Ties load names to the clip fields through one table: OnStart loads a clip into each field, and
 * PlaySound and Stopplaysound look names up in that same table. Both then work through the
 * AudioSource that OnStart found on this object.
 */
#include "audio/SoundManager.h"

#include <array>
#include <utility>

namespace nibbo {

namespace {

using Entry = std::pair<std::string_view, engine::AudioClip*>;

// Load names in load order, each with the field it fills. Three fields are
// named apart from their clips: Eatnibbodot, NibboWalk and stageclear.
const std::array<Entry, 14>& Table() {
  // Each entry holds the address of a static field, so OnStart fills the fields by writing through
  // the table.
  static const std::array<Entry, 14> table = {{
      {"EatDot", &SoundManager::Eatnibbodot},
      {"NibboKill", &SoundManager::NibboKill},
      {"Walk", &SoundManager::NibboWalk},
      {"EatEnergy", &SoundManager::EatEnergy},
      {"DoTask", &SoundManager::DoTask},
      {"FinishTask", &SoundManager::FinishTask},
      {"GhostFrighten", &SoundManager::GhostFrighten},
      {"GhostKill", &SoundManager::GhostKill},
      {"Task", &SoundManager::Task},
      {"Alert", &SoundManager::Alert},
      {"Airlockopen", &SoundManager::Airlockopen},
      {"Gameover", &SoundManager::Gameover},
      {"Typing", &SoundManager::stageclear},
      {"pickup_cherry", &SoundManager::pickup_cherry},
  }};
  return table;
}

}  // namespace

engine::AudioClip* SoundManager::ClipFor(std::string_view loadName) {
  for (const Entry& e : Table())
    if (e.first == loadName) return e.second;
  return nullptr;
}

void SoundManager::OnStart() {
  for (const Entry& e : Table()) *e.second = engine::LoadClip(std::string(e.first));
  audioSrc = gameObject().GetComponent<engine::AudioSource>();
}

void SoundManager::PlaySound(std::string_view clip) {
  engine::AudioClip* c = ClipFor(clip);
  // Covers a name outside the table as well as a clip that is not valid.
  if (c == nullptr || !c->Valid()) return;
  if (engine::AudioSource* src = audioSrc.Get()) src->PlayOneShot(*c);
}

void SoundManager::Stopplaysound(std::string_view clip) {
  // The name only decides whether the call goes through: Stop gets no clip, so "Walk" and "Task"
  // have the same effect.
  if (ClipFor(clip) == nullptr) return;
  if (engine::AudioSource* src = audioSrc.Get()) src->Stop();
}

}  // namespace nibbo
