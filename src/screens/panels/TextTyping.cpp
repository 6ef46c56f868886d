#include "screens/panels/TextTyping.h"

#include "platform/ui.h"
#include "rules/sound/SoundManager.h"
#include "rules/state/Names.h"

namespace nibbo {

// Each step appends to whatever the element holds then, as the screen may
// change it meanwhile. The characters are due at fixed times from the start,
// not a wait after the frame that showed the one before: waits end on whole
// frames, and that rounding would otherwise add up to a slower pace at most
// frame rates. A frame longer than the interval shows what it owes at once.
engine::Seq TypeInto(engine::Engine& game, engine::Text* target, std::string text) {
  if (target == nullptr || text.empty()) co_return;
  double due = game.Time();
  size_t typed = 0;
  target->text += text[typed++];
  // The first character comes with the scene, whose sound manager starts
  // only with its first frame: the strike waits for that frame.
  co_await engine::NextFrame{};
  SoundManager::PlaySound(game, names::kTyping);
  const auto dueNow = [&] { return game.Time() >= due; };
  while (typed < text.size()) {
    due += kTypingInterval;
    co_await engine::WaitUntil{dueNow};
    target->text += text[typed++];
    while (typed < text.size() && game.Time() >= due + kTypingInterval) {
      due += kTypingInterval;
      target->text += text[typed++];
    }
    SoundManager::PlaySound(game, names::kTyping);
  }
  due += kTypingInterval;
  co_await engine::WaitUntil{dueNow};
}

void TextTyping::OnCreate() {
  txt = gameObject().GetComponent<engine::Text>();
  if (txt == nullptr) return;
  story = txt->text;
  txt->text.clear();
  StartSequence(PlayText());
}

engine::Seq TextTyping::PlayText() {
  return TypeInto(engine(), txt, story);
}

}  // namespace nibbo
