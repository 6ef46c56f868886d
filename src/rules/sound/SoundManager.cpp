/*
 * One table ties each load name to a clip field. The start step walks it to load the clips into
 * the engine's Game and picks up the audio source, and later requests look names up in the same
 * table before they touch that source. Nothing can be heard until the start step has set the
 * source.
 */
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

using Entry = std::pair<std::string_view, engine::AudioClip SoundClips::*>;

// Load names in load order, each with the field it fills. Three fields are
// named apart from their clips: Eatnibbodot, NibboWalk and stageclear.
const std::array<Entry, 14>& Table() {
  // Built on the first call and shared by every engine, since a member pointer names a field and
  // not one engine's clip. The size must match the rows: a row short would leave an entry with a
  // null field, which the start step would write through.
  static const std::array<Entry, 14> table = {{
      {names::kEatDot, &SoundClips::Eatnibbodot},
      {names::kNibboKill, &SoundClips::NibboKill},
      {names::kWalk, &SoundClips::NibboWalk},
      {names::kEatEnergy, &SoundClips::EatEnergy},
      {names::kDoTask, &SoundClips::DoTask},
      {names::kFinishTask, &SoundClips::FinishTask},
      {names::kGhostFrighten, &SoundClips::GhostFrighten},
      {names::kGhostKill, &SoundClips::GhostKill},
      {names::kTask, &SoundClips::Task},
      {names::kAlert, &SoundClips::Alert},
      {names::kAirlockopen, &SoundClips::Airlockopen},
      {names::kGameover, &SoundClips::Gameover},
      {names::kTyping, &SoundClips::stageclear},
      {names::kPickupCherry, &SoundClips::pickup_cherry},
  }};
  return table;
}

}  // namespace

engine::AudioClip SoundClips::*SoundManager::FieldFor(std::string_view loadName) {
  for (const Entry& e : Table())
    if (e.first == loadName) return e.second;
  return nullptr;
}

engine::AudioClip* SoundManager::ClipFor(engine::Engine& e, std::string_view loadName) {
  engine::AudioClip SoundClips::*field = FieldFor(loadName);
  return field != nullptr ? &(Game::Of(e).sounds.*field) : nullptr;
}

void SoundManager::OnStart() {
  SoundClips& clips = Game::Of(engine()).sounds;
  for (const Entry& e : Table()) clips.*e.second = engine::LoadClip(std::string(e.first));
  clips.audioSrc = gameObject().GetComponent<engine::AudioSource>();
}

// A name that is no effect of ours is a typo somewhere: say so, once.
void SoundManager::ReportUnknown(std::string_view clip) {
  // The set lasts as long as the process, so a name asked for every frame is logged the first time
  // and stays quiet afterwards, whichever engine asks.
  static std::set<std::string, std::less<>> reported;
  if (reported.insert(std::string(clip)).second)
    engine::Log(fmt::format("Sound '{}' is not one of the loaded effects", clip));
}

void SoundManager::PlaySound(engine::Engine& e, std::string_view clip) {
  engine::AudioClip* c = ClipFor(e, clip);
  if (c == nullptr) ReportUnknown(clip);
  // A known name whose clip is not valid is dropped here without a log line; only unknown names
  // are reported.
  if (c == nullptr || !c->Valid()) return;
  if (engine::AudioSource* src = Game::Of(e).sounds.audioSrc.Get()) src->PlayOneShot(*c);
}

void SoundManager::Stopplaysound(engine::Engine& e, std::string_view clip) {
  // The name is only checked, not used to pick a sound, and the clip's validity does not matter
  // for stopping.
  if (FieldFor(clip) == nullptr) {
    ReportUnknown(clip);
    return;
  }
  if (engine::AudioSource* src = Game::Of(e).sounds.audioSrc.Get()) src->Stop();
}

}  // namespace nibbo
