#include "rules/sound/SoundManager.h"

#include <fmt/format.h>

#include <array>
#include <set>
#include <string>
#include <utility>

#include "platform/log.h"
#include "rules/state/Names.h"

namespace nibbo {

namespace {

using Entry = std::pair<std::string_view, engine::AudioClip*>;

// Load names in load order, each with the field it fills. Three fields are
// named apart from their clips: Eatnibbodot, NibboWalk and stageclear.
const std::array<Entry, 14>& Table() {
  static const std::array<Entry, 14> table = {{
      {names::kEatDot, &SoundManager::Eatnibbodot},
      {names::kNibboKill, &SoundManager::NibboKill},
      {names::kWalk, &SoundManager::NibboWalk},
      {names::kEatEnergy, &SoundManager::EatEnergy},
      {names::kDoTask, &SoundManager::DoTask},
      {names::kFinishTask, &SoundManager::FinishTask},
      {names::kGhostFrighten, &SoundManager::GhostFrighten},
      {names::kGhostKill, &SoundManager::GhostKill},
      {names::kTask, &SoundManager::Task},
      {names::kAlert, &SoundManager::Alert},
      {names::kAirlockopen, &SoundManager::Airlockopen},
      {names::kGameover, &SoundManager::Gameover},
      {names::kTyping, &SoundManager::stageclear},
      {names::kPickupCherry, &SoundManager::pickup_cherry},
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

// A name that is no effect of ours is a typo somewhere: say so, once.
void SoundManager::ReportUnknown(std::string_view clip) {
  static std::set<std::string, std::less<>> reported;
  if (reported.insert(std::string(clip)).second)
    engine::Log(fmt::format("Sound '{}' is not one of the loaded effects", clip));
}

void SoundManager::PlaySound(std::string_view clip) {
  engine::AudioClip* c = ClipFor(clip);
  if (c == nullptr) ReportUnknown(clip);
  if (c == nullptr || !c->Valid()) return;
  if (engine::AudioSource* src = audioSrc.Get()) src->PlayOneShot(*c);
}

void SoundManager::Stopplaysound(std::string_view clip) {
  if (ClipFor(clip) == nullptr) {
    ReportUnknown(clip);
    return;
  }
  if (engine::AudioSource* src = audioSrc.Get()) src->Stop();
}

}  // namespace nibbo
