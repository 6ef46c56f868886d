#pragma once

#include "platform/engine.h"

namespace engine {
class Text;
}

namespace nibbo {

// The handlers behind the menu screens' controls: scene changes, quitting,
// a new game, the source page, the next level and the continue transition.
// It keeps no state of its own; the scene sets the three fields for the
// continue transition.
class MenuNavigation : public engine::Component {
  NB_COMPONENT(MenuNavigation)

 public:
  engine::ObjectRef Continue_panel;  // hidden by the continue transition
  engine::ObjectRef continueTR;      // shown by the continue transition
  engine::Text* countdown = nullptr;

  void MainMenu();
  void Quit();
  // Every way into a new game starts from a fresh record, this one too.
  void Play();
  void HighScores();
  void Credits();
  void Howto();
  // The [links] source address of the config file, else the README beside
  // the game.
  void SourceCode();
  void Nextlevel();
  void Continuegame();
  engine::Seq Continue();
};

}  // namespace nibbo
