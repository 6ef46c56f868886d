/*
 * Takes a score from the entry box to the score server. The first functions read and check the
 * name and swap the two canvases; Post is the sequence that sends. With a usable replay it asks
 * for a nonce, posts the gzipped replay under a signature and, if queued, keeps asking with a
 * ticket. Without a replay or a nonce it sends a signed GET. A posted score ends the game and
 * opens the scores scene, while a failed one only turns the button back on.
 */
#include "screens/scores/ScoreEntry.h"

#include <fmt/format.h>

#include <chrono>
#include <nlohmann/json.hpp>
#include <optional>
#include <vector>

#include "platform/digest.h"
#include "platform/gzip.h"
#include "platform/http.h"
#include "platform/log.h"
#include "platform/text.h"
#include "platform/ui.h"
#include "rules/state/Game.h"
#include "rules/state/GameManager.h"
#include "rules/state/Names.h"

namespace nibbo::score_entry {

std::string EnteredName(const engine::Canvas& scoreCanvas) {
  std::vector<engine::Text*> texts;
  if (engine::InputField* field =
          scoreCanvas.gameObject().GetComponentInChildren<engine::InputField>(true)) {
    field->gameObject().GetComponentsInChildren<engine::Text>(texts);
    // With fewer than two text elements the name comes back as "", which NameProblem reports as
    // empty.
    if (texts.size() >= 2) return texts[1]->text;
  }
  return {};
}

std::string NameProblem(const std::string& name) {
  if (name.empty()) return "Username cannot be empty";
  if (!engine::IsAsciiAlphanumeric(name))
    return "Username can only consist of alphanumeric characters";
  // Only ASCII gets this far, so bytes equal characters: a name of 10 letters passes and one of 11
  // does not.
  if (name.size() > 10) return "Username cannot be longer than 10 characters";
  return {};
}

void ToggleMessage(engine::Canvas& scoreCanvas, engine::Canvas& errorCanvas,
                   const std::string& message) {
  // The error canvas's own enabled flag is the only state here, so a call that closes the box
  // ignores `message`.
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

std::string RequestAddress(const engine::ScoreSettings& settings, const std::string& name,
                           int score) {
  // The hash covers the unescaped name, the score and the key run together: "ANN" with 120 hashes
  // "ANN120" followed by the key. Only the address carries the escaped name.
  const std::string hash = engine::Md5Hex(fmt::format("{}{}{}", name, score, settings.scoreKey));
  return fmt::format("{}addscore.php?name={}&score={}&hash={}", settings.scoreServer,
                     engine::UrlEscape(name), score, hash);
}

bool Accepted(const engine::HttpResult& r) {
  return r.ok && r.status == 200 && engine::text::Trim(r.body) == "OK";
}

std::string ProvenAddress(const engine::ScoreSettings& settings, const std::string& name, int score,
                          const std::string& nonce, const std::string& replay) {
  // Signs the replay as plain text, not the gzipped body that Post sends along with this address.
  const std::string hmac = engine::HmacSha256Hex(
      settings.scoreKey, engine::ScoreProofMessage(nonce, name, std::to_string(score), replay));
  return fmt::format("{}v2/scores?name={}&score={}&nonce={}&hmac={}", settings.scoreServer,
                     engine::UrlEscape(name), score, nonce, hmac);
}

namespace {

// The JSON object of a reply, or nothing when the reply is not one.
std::optional<nlohmann::json> JsonObject(const engine::HttpResult& r) {
  // With exceptions off, a body that is not JSON gives a discarded value, which the next line
  // turns into nullopt.
  nlohmann::json j = nlohmann::json::parse(r.body, nullptr, /*allow_exceptions=*/false);
  if (j.is_discarded() || !j.is_object()) return std::nullopt;
  return j;
}

// A missing key and a value that is not a string both read as "", so callers have one case to
// check.
std::string Field(const nlohmann::json& j, const char* key) {
  const auto it = j.find(key);
  return it != j.end() && it->is_string() ? it->get<std::string>() : std::string();
}

// Nonces and tickets go into addresses unescaped, so they must have the exact length and hold
// nothing but lower-case hex digits.
bool IsHex(const std::string& s, size_t length) {
  return s.size() == length && s.find_first_not_of("0123456789abcdef") == std::string::npos;
}

// A line of the server's for the log: printable, and not too long.
std::string Printable(std::string text) {
  if (text.size() > 200) text.resize(200);
  // Without the cast, bytes from 0x80 up would be negative where char is signed and would be
  // replaced like control characters.
  for (char& c : text)
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) c = '?';
  return text;
}

enum class Outcome { Posted, Failed, NotOffered, Queued };

// A queued score is asked after about once a second, for this long.
constexpr int kStatusPolls = 120;

// What a reply to the proven submission (or to asking after it) says: done
// one way or the other, or the ticket to ask again with.
Outcome ReadProvenReply(const engine::HttpResult& r, std::string& ticket) {
  // Cleared first, so a ticket comes back only together with Outcome::Queued.
  ticket.clear();
  std::optional<nlohmann::json> answer = JsonObject(r);
  const std::string result = answer ? Field(*answer, "result") : std::string();
  if (result == "accepted") {
    engine::Log("The server played the game again and accepted the score");
    return Outcome::Posted;
  }
  if (result == "refused") {
    engine::Log(fmt::format("Error posting results: the server refused the score: {}",
                            Printable(Field(*answer, "reason"))));
    return Outcome::Failed;
  }
  // A non-empty result means `answer` holds an object, so it can be dereferenced. A queued reply
  // without a 32-digit ticket falls through to Failed, since there is nothing to ask again with.
  if (result == "queued" && IsHex(Field(*answer, "ticket"), 32)) {
    ticket = Field(*answer, "ticket");
    return Outcome::Queued;
  }
  engine::Log(fmt::format("Error posting results: {}",
                          !r.error.empty() ? r.error : "not the score server's reply"));
  return Outcome::Failed;
}

// The body that carries `replay`, gzipped; nothing when there is no replay
// or it is past what the server takes.
std::optional<std::string> ProvenBody(const std::string& replay) {
  if (replay.empty()) return std::nullopt;
  std::optional<std::string> body;
  // The text size is checked first, so an oversized replay is never compressed; `body` then stays
  // empty and the log line below is reached.
  if (replay.size() <= kMaxProvenReplayBytes) body = engine::Gzip(replay);
  if (body && body->size() <= kMaxProvenBodyBytes) return body;
  engine::Log("This game's replay is too long to prove the score; it is sent without it");
  return std::nullopt;
}

}  // namespace

engine::Seq Post(engine::Component& owner, engine::Button* submit, std::string name, int score,
                 Proof proof) {
  engine::Log(fmt::format("Name: {} Escape: {}", name, engine::UrlEscape(name)));
  if (submit != nullptr) submit->interactable = false;
  Outcome proven = Outcome::NotOffered;
  // The replay that proves a finished game's score, when the server offers
  // to check one; the signed GET otherwise.
  const Game& game = Game::Of(owner.engine());
  // A copy, so that all requests of this submission use the same server and key across the waits
  // below; `base` refers into it.
  const engine::ScoreSettings settings = game.online;
  const std::string replay = proof == Proof::Replay ? game.CurrentReplay() : std::string();
  std::optional<std::string> body = ProvenBody(replay);
  const std::string& base = settings.scoreServer;
  std::string nonce;
  if (body) {
    engine::HttpResult n = co_await engine::Http::Get().Fetch(base + "v2/nonce");
    if (std::optional<nlohmann::json> offer =
            n.ok && n.status == 200 ? JsonObject(n) : std::nullopt)
      nonce = Field(*offer, "nonce");
    // Anything but 32 hex digits counts as no offer and leads to the signed GET.
    if (!IsHex(nonce, 32)) nonce.clear();
  }
  // Once the proven submission is out, `proven` is no longer NotOffered. A refusal or a lost reply
  // therefore ends as Failed, and the GET does not send the same score a second time.
  if (!nonce.empty()) {
    std::vector<std::string> headers;
    headers.emplace_back("Content-Type: text/plain; charset=utf-8");
    headers.emplace_back("Content-Encoding: gzip");
    engine::HttpResult r = co_await engine::Http::Get().Post(
        ProvenAddress(settings, name, score, nonce, replay), std::move(*body), std::move(headers));
    std::string ticket;
    proven = ReadProvenReply(r, ticket);
    // Polls 0 to 119 each wait a second and ask again; if the score is still queued after that,
    // poll 120 gives up, at least two minutes in. Any reply other than queued, a network error
    // included, ends the loop at once.
    for (int poll = 0; proven == Outcome::Queued; ++poll) {
      if (poll == kStatusPolls) {
        engine::Log("Error posting results: the server is still checking the score; giving up");
        proven = Outcome::Failed;
        break;
      }
      if (poll == 0) engine::Log("The server is checking the score");
      // Real time, not game time: the server's work does not follow the frames.
      const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(1);
      co_await engine::WaitUntil{[until] { return std::chrono::steady_clock::now() >= until; }};
      r = co_await engine::Http::Get().Fetch(base + "v2/scores/status?ticket=" + ticket);
      // Replaces `ticket` too, so the next poll asks with the one from the latest reply.
      proven = ReadProvenReply(r, ticket);
    }
  }
  if (proven == Outcome::NotOffered) {
    engine::HttpResult r =
        co_await engine::Http::Get().Fetch(RequestAddress(settings, name, score));
    if (!r.error.empty()) {
      engine::Log(fmt::format("Error posting results: {}", r.error));
      proven = Outcome::Failed;
    } else if (!Accepted(r)) {
      // A portal's page or a proxy's answer is no proof the score arrived.
      engine::Log(
          fmt::format("Error posting results: not the score server's reply (HTTP {})", r.status));
      proven = Outcome::Failed;
    } else {
      proven = Outcome::Posted;
    }
  }
  // Turned back on before the outcome is looked at, so that a failed submission can be tried
  // again.
  if (submit != nullptr) submit->interactable = true;
  if (proven != Outcome::Posted) co_return;
  engine::Log("SCORE POSTED!");
  engine::Engine& e = owner.engine();
  if (engine::GameObject* gm = e.Find(names::kGameManager)) e.Destroy(*gm);
  GameManager::NewGame(e);
  e.LoadScene(names::kScoresScene);
  e.SetTimeScale(1.0f);
}

}  // namespace nibbo::score_entry
