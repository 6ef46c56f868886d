#include "screens/audio/MusicManager.h"

namespace nibbo {

MusicManager* MusicManager::instance(engine::Engine& e) {
  if (MusicManager* m = _instance.Get()) return m;
  MusicManager* found = e.FindObjectOfType<MusicManager>();
  if (found != nullptr) {
    _instance = found;
    found->engine().DontDestroyOnLoad(found->gameObject());
  }
  return found;
}

void MusicManager::OnCreate() {
  MusicManager* current = _instance.Get();
  if (current == nullptr) {
    _instance = this;
    engine().DontDestroyOnLoad(gameObject());
  } else if (current != this) {
    // Its scene was loaded again: the music already playing goes on.
    engine().Destroy(gameObject());
  }
}

}  // namespace nibbo
