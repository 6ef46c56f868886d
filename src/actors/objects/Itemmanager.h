#pragma once

#include "platform/engine.h"

namespace engine {
class Text;
}

namespace nibbo {

// Shows the cherries eaten in this game.
class Itemmanager : public engine::Component {
  NB_COMPONENT(Itemmanager)

 public:
  engine::Text* CherryNo = nullptr;

  void OnFrame() override;

 private:
  int shown_ = -1;
};

}  // namespace nibbo
