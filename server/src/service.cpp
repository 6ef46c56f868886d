#include "service.h"

#include <fmt/format.h>

#include <algorithm>
#include <iterator>
#include <optional>
#include <utility>
#include <vector>

#include "checks.h"
#include "platform/digest.h"
#include "submission.h"
#include "verify.h"

namespace scored {

namespace {

constexpr std::string_view kRedacted = "REDACTED";

std::vector<std::string_view> Split(std::string_view text, char separator) {
  std::vector<std::string_view> parts;
  size_t start = 0;
  while (true) {
    size_t end = text.find(separator, start);
    parts.push_back(text.substr(start, end == std::string_view::npos ? end : end - start));
    if (end == std::string_view::npos) break;
    start = end + 1;
  }
  return parts;
}

std::pair<std::string_view, std::string_view> SplitTarget(std::string_view target) {
  size_t q = target.find('?');
  if (q == std::string_view::npos) return {target, {}};
  return {target.substr(0, q), target.substr(q + 1)};
}

Reply BadRequest(std::string_view reason) {
  return {400, fmt::format("{}\n", reason), {}};
}

constexpr const char* kVerifiedOnly = "this server accepts only verified scores (POST /v2/scores)";

// A JSON string's characters: what a reason may hold is ours or cut to
// printable ASCII already, but a name is any UTF-8.
std::string JsonString(std::string_view text) {
  std::string out = "\"";
  for (char ch : text) {
    const auto byte = static_cast<unsigned char>(ch);
    if (ch == '"' || ch == '\\') {
      out += '\\';
      out += ch;
    } else if (byte < 0x20) {
      out += fmt::format("\\u{:04x}", byte);
    } else {
      out += ch;
    }
  }
  out += '"';
  return out;
}

// The fields of a query; false on a malformed or repeated one.
bool QueryFields(std::string_view query,
                 std::initializer_list<std::pair<const char*, std::optional<std::string>*>> fields,
                 std::string& why) {
  for (std::string_view piece : Split(query, '&')) {
    if (piece.empty()) continue;
    size_t eq = piece.find('=');
    std::optional<std::string> key = PercentDecode(piece.substr(0, eq), true);
    std::optional<std::string> value = PercentDecode(
        eq == std::string_view::npos ? std::string_view() : piece.substr(eq + 1), true);
    if (!key || !value) {
      why = "malformed query";
      return false;
    }
    for (const auto& [name, slot] : fields) {
      if (*key != name) continue;
      if (slot->has_value()) {
        why = "repeated parameter";
        return false;
      }
      *slot = std::move(*value);
    }
  }
  return true;
}

}  // namespace

Reply Refused(unsigned status, std::string_view reason, std::string note) {
  return Reply{status,
               fmt::format("{{\"result\":\"refused\",\"reason\":{}}}\n", JsonString(reason)),
               std::move(note), 0, true};
}

ScoreService::ScoreService(ScoreStore& store, Secrets secrets, int top, SubmissionLimit limit)
    : store_(store),
      secrets_(std::move(secrets)),
      top_(top),
      submissions_(limit.perMinute, limit.burst) {}

Reply ScoreService::Handle(std::string_view method, std::string_view target,
                           std::string_view client) const {
  Outcome outcome = Decide(method, target, client);
  if (Reply* reply = std::get_if<Reply>(&outcome)) return std::move(*reply);
  try {
    Store(std::span<const NewScore>(&std::get<NewScore>(outcome), 1));
  } catch (const StoreError& e) {
    return StoreFailed(e);
  }
  return Stored();
}

ScoreService::Outcome ScoreService::Decide(std::string_view method, std::string_view target,
                                           std::string_view client) const {
  if (method != "GET") return Reply{405, "only GET is served (and POST /v2/scores)\n", {}};
  auto [path, query] = SplitTarget(target);
  try {
    if (path == "/nibbo/topscores.php") return TopScores();
    if (path == "/v2/top") return Reply{200, CurrentListing()->top, {}, 0, true};
    if (path == "/v2/nonce") {
      if (unsigned wait = submissions_.Take(client); wait > 0) {
        Reply r = Refused(429, "too many scores from this address; try again later");
        r.retryAfter = wait;
        return r;
      }
      return IssueNonce(client);
    }
    if (path == "/v2/scores/status") return TicketStatus(query);
    const bool isAdd = path == "/addscore.php";
    const bool isBoard = path.starts_with("/lb/");
    // Every attempt counts, refused ones too, so that guessing a code or a
    // digest is as slow as flooding the table.
    if ((isAdd || (isBoard && path.find("/add/") != std::string_view::npos))) {
      if (unsigned wait = submissions_.Take(client); wait > 0) {
        return Reply{429, "too many scores from this address; try again later\n", {}, wait};
      }
    }
    if (isAdd) return AddScore(query);
    if (isBoard) return Leaderboard(path.substr(4));
    // For a load balancer: the process answers at all, and it can reach
    // its database.
    if (path == "/healthz") return Reply{200, "ok\n", {}};
    if (path == "/readyz") {
      if (store_.Ready()) return Reply{200, "ready\n", {}};
      return Reply{503, "the score store is not reachable\n", "not ready"};
    }
  } catch (const StoreError& e) {
    return StoreFailed(e);
  }
  return Reply{404, "not found\n", {}};
}

std::shared_ptr<const ScoreService::Listing> ScoreService::CurrentListing() const {
  constexpr auto kMaxAge = std::chrono::seconds(1);
  const auto now = std::chrono::steady_clock::now();
  uint64_t generation = 0;
  {
    std::lock_guard lock(listingMutex_);
    // With other servers writing to the same database, a kept listing could
    // lack a score another server has just answered OK for.
    if (listing_ != nullptr && !store_.Shared() && now - listing_->madeAt < kMaxAge) {
      return listing_;
    }
    generation = listingGeneration_;
  }
  auto fresh = std::make_shared<Listing>();
  fresh->entries = store_.Top(top_);
  fresh->top = "{\"scores\":[";
  for (const ScoreEntry& e : fresh->entries) {
    // The table's readers split it at tabs and line feeds alike and take the
    // pieces in pairs, so a mark there would break them; the board's readers
    // take the first two fields of a line and ignore the rest.
    fmt::format_to(std::back_inserter(fresh->table), "{}\t{}\n", e.name, e.score);
    fmt::format_to(std::back_inserter(fresh->board), "{}|{}{}\n", e.name, e.score,
                   e.verified ? "|verified" : "");
    fmt::format_to(std::back_inserter(fresh->top), "{}{{\"name\":{},\"score\":{},\"verified\":{}}}",
                   &e == &fresh->entries.front() ? "" : ",", JsonString(e.name), e.score,
                   e.verified ? "true" : "false");
  }
  fresh->top += "]}\n";
  fresh->madeAt = now;
  std::lock_guard lock(listingMutex_);
  // A score that came in while we read may be missing from what we read.
  if (listingGeneration_ == generation) listing_ = fresh;
  return fresh;
}

void ScoreService::Store(std::span<const NewScore> scores) const {
  if (scores.empty()) return;
  store_.Add(scores);
  std::lock_guard lock(listingMutex_);
  // A score below a full listing's last entry does not show (equal scores
  // rank by arrival), so the listing stays; anything else makes a new one.
  const bool shows = std::any_of(scores.begin(), scores.end(), [&](const NewScore& s) {
    return listing_ == nullptr || listing_->entries.size() < static_cast<size_t>(top_) ||
           s.score > listing_->entries.back().score;
  });
  if (!shows) return;
  listing_.reset();
  ++listingGeneration_;
}

Reply ScoreService::TopScores() const {
  return {200, CurrentListing()->table, {}};
}

ScoreService::Outcome ScoreService::AddScore(std::string_view query) const {
  std::optional<std::string> name, score, hash;
  // Two values for one field would leave open which one was signed.
  if (std::string why;
      !QueryFields(query, {{"name", &name}, {"score", &score}, {"hash", &hash}}, why))
    return BadRequest(why);
  if (!name || !score || !hash) return BadRequest("name, score and hash are required");
  if (!IsTableName(*name)) return BadRequest("name must be 1 to 10 letters or digits");
  std::optional<int32_t> value = ParseScore(*score);
  if (!value) return BadRequest("score must be a 32-bit whole number");
  if (!IsLowerHexDigest(*hash)) return BadRequest("hash must be 32 lower-case hex digits");
  // Signed over the score exactly as sent, so the game and we need not agree
  // on how to print a number.
  std::string signedText = *name;
  signedText += *score;
  signedText += secrets_.key;
  const std::string expected = Md5Hex(signedText);
  if (expected.empty()) return Reply{500, "no digest available\n", "MD5 is unavailable"};
  if (!SecretEquals(*hash, expected)) return Reply{403, "wrong hash\n", {}};
  if (verifiedOnly_) return Reply{403, fmt::format("{}\n", kVerifiedOnly), {}};
  // The digest holds no time or nonce, so a request seen on the wire could
  // be sent again, or with digits moved between its name and score: each
  // digest is good once.
  const int32_t reach = BestClaim(signedText.substr(0, name->size() + score->size()));
  return NewScore{std::move(*name), *value, false, std::move(*hash), reach};
}

ScoreService::Outcome ScoreService::Leaderboard(std::string_view rest) const {
  std::vector<std::string_view> segments = Split(rest, '/');
  if (segments.size() > 1 && segments.back().empty()) segments.pop_back();  // a trailing '/'
  const bool isList = segments.size() == 2 && segments[1] == "pipe";
  const bool isAdd = segments.size() == 4 && segments[1] == "add";
  if (!isList && !isAdd) return Reply{404, "not found\n", {}};

  std::optional<std::string> code = PercentDecode(segments[0], false);
  if (!code || !SecretEquals(*code, isAdd ? secrets_.privateCode : secrets_.publicCode)) {
    return Reply{403, "wrong code\n", {}};
  }
  if (isList) return Reply{200, CurrentListing()->board, {}};
  std::optional<std::string> raw = PercentDecode(segments[2], false);
  std::optional<std::string> name = raw ? BoardName(*raw) : std::nullopt;
  if (!name) {
    return BadRequest(
        "name must be 1 to 32 visible characters without '|', with no space at either end");
  }
  std::optional<std::string> scoreText = PercentDecode(segments[3], false);
  std::optional<int32_t> score = scoreText ? ParseScore(*scoreText) : std::nullopt;
  if (!score) return BadRequest("score must be a 32-bit whole number");
  if (verifiedOnly_) return Reply{403, fmt::format("{}\n", kVerifiedOnly), {}};
  return NewScore{std::move(*name), *score};
}

Reply ScoreService::IssueNonce(std::string_view client) const {
  if (verifier_ == nullptr || !verifier_->Available())
    return Refused(503, "verification unavailable");
  constexpr auto kLifetime =
      std::chrono::duration_cast<std::chrono::seconds>(NonceStore::kLifetime).count();
  std::string nonce;
  if (store_.KeepsNonces()) {
    nonce = NonceStore::Fresh();
    if (!nonce.empty()) {
      try {
        store_.AddNonce(nonce, static_cast<int>(kLifetime), static_cast<int>(NonceStore::kCap),
                        client, static_cast<int>(NonceStore::kPerClient));
      } catch (const StoreError& e) {
        return Refused(500, "the score store failed", e.what());
      }
    }
  } else {
    nonce = nonces_.Issue(client);
  }
  if (nonce.empty()) return Refused(500, "the server failed", "no random numbers");
  return Reply{
      200,
      fmt::format("{{\"nonce\":\"{}\",\"expires\":{}}}\n", nonce,
                  std::chrono::duration_cast<std::chrono::seconds>(NonceStore::kLifetime).count()),
      {},
      0,
      true};
}

Reply ScoreService::TicketStatus(std::string_view query) const {
  std::optional<std::string> ticket;
  std::string why;
  if (!QueryFields(query, {{"ticket", &ticket}}, why) || !ticket || !IsLowerHex(*ticket, 32))
    return Refused(400, "ticket must be 32 lower-case hex digits");
  std::optional<Reply> status = verifier_ != nullptr ? verifier_->Status(*ticket) : std::nullopt;
  if (!status) return Refused(404, "unknown ticket");
  return *status;
}

std::variant<Reply, VerifyJob> ScoreService::CheckSigned(std::string_view target,
                                                         std::string_view body, bool gzip,
                                                         std::string_view client) const {
  if (verifier_ == nullptr || !verifier_->Available())
    return Refused(503, "verification unavailable");
  std::optional<std::string> name, score, nonce, hmac;
  std::string why;
  if (!QueryFields(SplitTarget(target).second,
                   {{"name", &name}, {"score", &score}, {"nonce", &nonce}, {"hmac", &hmac}}, why))
    return Refused(400, why);
  if (!name || !score || !nonce || !hmac)
    return Refused(400, "name, score, nonce and hmac are required");
  std::optional<std::string> stored = BoardName(*name);
  if (!stored)
    return Refused(
        400, "name must be 1 to 32 visible characters without '|', with no space at either end");
  const std::optional<int32_t> value = ParseScore(*score);
  if (!value) return Refused(400, "score must be a 32-bit whole number");
  if (!IsLowerHex(*nonce, 32)) return Refused(400, "nonce must be 32 lower-case hex digits");
  if (!IsLowerHex(*hmac, 64)) return Refused(400, "hmac must be 64 lower-case hex digits");
  std::string replay;
  if (gzip) {
    switch (Gunzip(body, kMaxReplayBytes, replay)) {
      case Inflated::kOk:
        break;
      case Inflated::kTooLarge:
        return Refused(413, "replay too large");
      case Inflated::kBroken:
        return Refused(400, "not a replay: the body is not gzip");
    }
  } else {
    if (body.size() > kMaxReplayBytes) return Refused(413, "replay too large");
    replay.assign(body);
  }
  if (replay.empty()) return Refused(400, "not a replay: the body is empty");
  // Signed over the name and score exactly as sent, as the old route's
  // digest is: the game and we need not agree on composing or printing.
  const std::string expected =
      engine::HmacSha256Hex(secrets_.key, engine::ScoreProofMessage(*nonce, *name, *score, replay));
  if (expected.empty()) return Refused(500, "the server failed", "HMAC is unavailable");
  if (!SecretEquals(*hmac, expected)) return Refused(403, "wrong hmac");
  bool fresh = false;
  try {
    fresh = store_.KeepsNonces() ? store_.TakeNonce(*nonce) : nonces_.Consume(*nonce);
  } catch (const StoreError& e) {
    return Refused(500, "the score store failed", e.what());
  }
  if (!fresh) return Refused(403, "unknown or used nonce: each submission needs a fresh one");
  return VerifyJob{std::move(*stored), *value, std::move(replay), std::string(client)};
}

std::string RedactTarget(std::string_view target) {
  auto [path, query] = SplitTarget(target);
  std::string out;
  if (path.starts_with("/lb/")) {
    // Whichever code it is, right or wrong, it stays out of the log.
    size_t end = path.find('/', 4);
    out = "/lb/";
    out += kRedacted;
    if (end != std::string_view::npos) out += path.substr(end);
  } else {
    out = path;
  }
  if (target.find('?') != std::string_view::npos) {
    out += '?';
    bool first = true;
    for (std::string_view piece : Split(query, '&')) {
      if (!first) out += '&';
      first = false;
      if (piece.empty()) continue;
      size_t eq = piece.find('=');
      std::optional<std::string> key = PercentDecode(piece.substr(0, eq), true);
      if (key && (*key == "name" || *key == "score")) {
        out += piece;
      } else if (key && *key == "hash") {
        out += "hash=";
        out += kRedacted;
      } else {
        out += kRedacted;
      }
    }
  }
  return LogSafe(out, 300);
}

std::string LogSafe(std::string_view text, size_t limit) {
  std::string out;
  const bool cut = text.size() > limit;
  if (cut) text = text.substr(0, limit);
  for (char ch : text) {
    const auto byte = static_cast<unsigned char>(ch);
    if (byte > 0x20 && byte < 0x7F) {
      out += ch;
    } else {
      out += fmt::format("%{:02X}", byte);
    }
  }
  if (cut) out += "...";
  return out;
}

}  // namespace scored
