/*
 * Keeps one music player alive across scene loads, recorded in the engine's Game. OnCreate records
 * the first player and destroys later ones, while instance looks up the record.
 */
#include "screens/audio/MusicManager.h"

#include "rules/state/Game.h"

namespace nibbo {

MusicManager* MusicManager::instance(engine::Engine& e) {
  engine::ObjectRef& registered = Game::Of(e).musicPlayer;
  if (engine::GameObject* o = registered.Get())
    if (auto* m = o->GetComponent<MusicManager>()) return m;
  // Reached when the record is empty or its object has no MusicManager. A player found here is
  // recorded for the next call; the result may still be null.
  MusicManager* found = e.FindObjectOfType<MusicManager>();
  if (found != nullptr) {
    registered = &found->gameObject();
    found->engine().DontDestroyOnLoad(found->gameObject());
  }
  return found;
}

void MusicManager::OnCreate() {
  engine::ObjectRef& registered = Game::Of(engine()).musicPlayer;
  engine::GameObject* o = registered.Get();
  MusicManager* current = o != nullptr ? o->GetComponent<MusicManager>() : nullptr;
  if (current == nullptr) {
    registered = &gameObject();
    engine().DontDestroyOnLoad(gameObject());
  } else if (current != this) {
    // Its scene was loaded again: the music already playing goes on.
    engine().Destroy(gameObject());
  }
}

}  // namespace nibbo
