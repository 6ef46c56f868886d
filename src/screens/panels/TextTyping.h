#pragma once

#include <string>

#include "platform/engine.h"

namespace engine {
class Text;
}

namespace nibbo {

// Types its own text element's text out again, a character every 0.125 s,
// each with a key strike.
class TextTyping : public engine::Component {
  NB_COMPONENT(TextTyping)

 public:
  engine::Text* txt = nullptr;
  std::string story;

  void OnCreate() override;

 private:
  engine::Seq PlayText();
};

// How long each character of typed text waits, in seconds of game time.
inline constexpr double kTypingInterval = 0.125;

// Appends `text` to `target` a character at a time, each with a key strike,
// as every typed text of the game is typed.
engine::Seq TypeInto(engine::Engine& game, engine::Text* target, std::string text);

}  // namespace nibbo
