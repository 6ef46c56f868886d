#pragma once

#include "platform/engine.h"

namespace nibbo {

// Keeps one music player alive from the first scene that holds one to the
// end of its engine, so the music never restarts on a scene change.
class MusicManager : public engine::Component {
  NB_COMPONENT(MusicManager)

 public:
  // The registered player, else the first one in `e`'s scenes (registered).
  static MusicManager* instance(engine::Engine& e);
  void OnCreate() override;
};

}  // namespace nibbo
