/*
 * Reads and checks the name on a score form, switches between the form and its error canvas, and
 * posts the score. Post builds the request with RequestAddress and judges the reply with Accepted;
 * only an accepted score starts a new game and opens the scores scene.
 */
#include "scores/ScoreEntry.h"

#include <fmt/format.h>

#include <vector>

#include "platform/digest.h"
#include "platform/http.h"
#include "platform/log.h"
#include "platform/text.h"
#include "platform/ui.h"
#include "scores/OnlineSettings.h"
#include "state/GameManager.h"
#include "state/Names.h"

namespace nibbo::score_entry {

std::string EnteredName(const engine::Canvas& scoreCanvas) {
  std::vector<engine::Text*> texts;
  if (engine::InputField* field =
          scoreCanvas.gameObject().GetComponentInChildren<engine::InputField>(true)) {
    field->gameObject().GetComponentsInChildren<engine::Text>(texts);
    // The second Text below the field is taken as the typed name. With no field, or fewer than two
    // texts, the name is empty, which NameProblem refuses.
    if (texts.size() >= 2) return texts[1]->text;
  }
  return {};
}

// Returns the first problem found, or an empty string for a usable name. Only ASCII gets as far as
// the length test, so bytes equal characters there: 10 pass, 11 do not.
std::string NameProblem(const std::string& name) {
  if (name.empty()) return "Username cannot be empty";
  if (!engine::IsAsciiAlphanumeric(name))
    return "Username can only consist alpha-numberic characters";
  if (name.size() > 10) return "Username cannot be longer than 10 characters";
  return {};
}

void ToggleMessage(engine::Canvas& scoreCanvas, engine::Canvas& errorCanvas,
                   const std::string& message) {
  // While the error shows, a call only brings the form back and ignores the message.
  if (errorCanvas.enabled) {
    scoreCanvas.enabled = true;
    errorCanvas.enabled = false;
    return;
  }
  scoreCanvas.enabled = false;
  errorCanvas.enabled = true;
  std::vector<engine::Text*> texts;
  errorCanvas.gameObject().GetComponentsInChildren<engine::Text>(texts);
  if (texts.size() >= 2) texts[1]->text = message;
}

std::string RequestAddress(const std::string& name, int score) {
  const engine::ScoreSettings& settings = OnlineSettings();
  // The parts are joined without separators and the name is unescaped: ann with 120 hashes
  // "ann120" followed by the key.
  const std::string hash = engine::Md5Hex(fmt::format("{}{}{}", name, score, settings.scoreKey));
  return fmt::format("{}addscore.php?name={}&score={}&hash={}", settings.scoreServer,
                     engine::UrlEscape(name), score, hash);
}

bool Accepted(const engine::HttpResult& r) {
  return r.ok && r.status == 200 && engine::text::Trim(r.body) == "OK";
}

// The owner and the button are used again after the reply, so both must outlive the request; the
// name is the sequence's own copy.
engine::Seq Post(engine::Component& owner, engine::Button* submit, std::string name, int score) {
  engine::Log(fmt::format("Name: {} Escape: {}", name, engine::UrlEscape(name)));
  if (submit != nullptr) submit->interactable = false;
  engine::HttpResult r = co_await engine::Http::Get().Fetch(RequestAddress(name, score));
  // Enabled again before the outcome is looked at, so a failed post can be retried.
  if (submit != nullptr) submit->interactable = true;
  if (!r.error.empty()) {
    engine::Log(fmt::format("Error posting results: {}", r.error));
    co_return;
  }
  // A portal's page or a proxy's answer is no proof the score arrived.
  if (!Accepted(r)) {
    engine::Log(
        fmt::format("Error posting results: not the score server's reply (HTTP {})", r.status));
    co_return;
  }
  engine::Log("SCORE POSTED!");
  engine::Engine& e = owner.engine();
  if (engine::GameObject* gm = e.Find(names::kGameManager)) e.Destroy(*gm);
  GameManager::NewGame();
  e.LoadScene(names::kScoresScene);
  e.SetTimeScale(1.0f);
}

}  // namespace nibbo::score_entry
