#pragma once

#include "platform/engine.h"

namespace engine {
class Text;
}

namespace nibbo {

// Sits on a character picture of the menu: pointing at it shows the
// character's name as the title, in its colour; leaving puts the title back.
// The picture's own object name picks the colour.
class NameToTitle : public engine::Component {
  NB_COMPONENT(NameToTitle)

 public:
  engine::Text* title = nullptr;

  void OnPointerEnter() override;
  void OnPointerLeave() override;
};

}  // namespace nibbo
