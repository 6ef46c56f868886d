#pragma once

#include <string>

#include "platform/engine.h"

namespace engine {
class Button;
class Canvas;
struct HttpResult;
struct ScoreSettings;
}  // namespace engine

// The score-entry flow that the in-game screens and the game-over screen
// share: the name's checks, the message box, and the signed request.
namespace nibbo::score_entry {

// What a screen that offers score entry holds of it: the entry, the message
// box over it, and the submit button, which is off while a submission is
// out so that one score is posted once.
struct Screens {
  engine::Canvas* ScoreCanvas = nullptr;
  engine::Canvas* ErrorCanvas = nullptr;
  engine::Button* SubmitButton = nullptr;
};

// The name typed into the canvas's input field (the field's second text
// element), or "" when there is none.
std::string EnteredName(const engine::Canvas& scoreCanvas);

// The message of the first rule the name breaks, or "" when it may be sent.
std::string NameProblem(const std::string& name);

// Shows `message` in the message box over score entry, or, when the box is
// up, closes it and brings score entry back.
void ToggleMessage(engine::Canvas& scoreCanvas, engine::Canvas& errorCanvas,
                   const std::string& message);

// The request to the score server of `settings` that submits `score` under
// `name`.
std::string RequestAddress(const engine::ScoreSettings& settings, const std::string& name,
                           int score);

// Whether a reply is the score server's word that it took a request: 200
// with the body "OK". Anything else leaves the score where it was.
bool Accepted(const engine::HttpResult& r);

// How a score may be sent: a finished game's can be proven by its replay.
enum class Proof { None, Replay };

// Sends the score. `submit` is off while the request is out, so one score is
// posted once. A failure is logged and leaves the screen as it is; a success
// ends the game (the game manager goes, a new game's record) and opens the
// "scores" screen. With Proof::Replay, the score goes with this run's replay
// to be checked by the server, when the server offers that (the signed GET
// otherwise).
engine::Seq Post(engine::Component& owner, engine::Button* submit, std::string name, int score,
                 Proof proof = Proof::None);

// The proven submission's request: the address (without the body) for
// `nonce`, and the signature over all of it.
std::string ProvenAddress(const engine::ScoreSettings& settings, const std::string& name, int score,
                          const std::string& nonce, const std::string& replay);

// The replays the server takes: at most this much once compressed, and this
// much as text.
inline constexpr size_t kMaxProvenBodyBytes = size_t{256} << 10;
inline constexpr size_t kMaxProvenReplayBytes = size_t{4} << 20;

}  // namespace nibbo::score_entry
