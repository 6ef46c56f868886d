#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "nonce.h"
#include "rate_limit.h"
#include "score_store.h"

namespace scored {

struct Reply {
  unsigned status = 200;
  std::string body;         // text/plain; charset=utf-8 (or JSON, below)
  std::string note;         // for the log only, never sent (e.g. why the store failed)
  unsigned retryAfter = 0;  // seconds, with 429
  bool json = false;        // application/json (the signed submissions' routes)
};

// {"result":"refused","reason":...}, as the signed submissions' routes refuse.
Reply Refused(unsigned status, std::string_view reason, std::string note = {});

class Verifier;

// A signed submission whose signature held: its replay is to be played.
struct VerifyJob {
  std::string name;  // as stored (composed)
  int32_t score = 0;
  std::string replay;
  std::string client;  // for the log
};

struct Secrets {
  std::string key;          // signs top-scores submissions
  std::string privateCode;  // adds to the leaderboard
  std::string publicCode;   // reads the leaderboard
};

// How many submissions (signed or not, good or bad) one client address may
// make: `burst` at once, refilled at `perMinute`. perMinute 0: no limit.
struct SubmissionLimit {
  int perMinute = 30;
  int burst = 10;
};

// Answers one request from its method and raw request target (path and query
// exactly as sent, escapes intact). No sockets involved. Safe to share
// between threads.
class ScoreService {
 public:
  ScoreService(ScoreStore& store, Secrets secrets, int top, SubmissionLimit limit = {});

  // What a request comes to: a reply, or a checked score that is to be
  // stored before the reply (Stored()) is sent.
  using Outcome = std::variant<Reply, NewScore>;

  // `client` names the sender for the submission limit (its address).
  Reply Handle(std::string_view method, std::string_view target,
               std::string_view client = {}) const;
  // Handle in two steps, so that scores from many requests can be stored
  // in one go: Decide each request, Store the scores together, then answer.
  Outcome Decide(std::string_view method, std::string_view target,
                 std::string_view client = {}) const;
  // Throws StoreError (nothing stored then).
  void Store(std::span<const NewScore> scores) const;
  static Reply Stored() { return {200, "OK\n", {}}; }
  static Reply StoreFailed(const StoreError& e) {
    return {500, "the score store failed\n", e.what()};
  }

  // Signed submissions with their replay: checked here, played by the
  // verifier, which stores them as verified. Without one (or without a
  // game for it) they are answered 503.
  void SetVerifier(Verifier* verifier) { verifier_ = verifier; }
  Verifier* GetVerifier() const { return verifier_; }
  // Refuses the unsigned submission routes.
  void SetVerifiedOnly(bool only) { verifiedOnly_ = only; }
  // Counts a submission against `client`; the seconds to wait when it is
  // over its limit, else 0.
  unsigned TakeSubmission(std::string_view client) const { return submissions_.Take(client); }
  // POST /v2/scores?name=&score=&nonce=&hmac= with its body (the replay, or
  // its gzip): a refusal, or the job of playing it. The nonce is used up
  // once the signature holds, whatever comes of the replay.
  std::variant<Reply, VerifyJob> CheckSigned(std::string_view target, std::string_view body,
                                             bool gzip, std::string_view client) const;

 private:
  // The best `top` entries in both formats, shared by every read until a
  // score that changes them comes in (or a second has passed, for writers
  // this server does not see).
  struct Listing {
    std::vector<ScoreEntry> entries;
    std::string table;  // name<TAB>score lines
    std::string board;  // name|score lines, |verified after a verified score
    std::string top;    // the same entries as JSON, each with its verified mark
    std::chrono::steady_clock::time_point madeAt;
  };

  std::shared_ptr<const Listing> CurrentListing() const;
  Reply TopScores() const;
  Outcome AddScore(std::string_view query) const;
  Outcome Leaderboard(std::string_view rest) const;
  Reply IssueNonce(std::string_view client) const;
  Reply TicketStatus(std::string_view query) const;

  ScoreStore& store_;
  Secrets secrets_;
  int top_;
  mutable RateLimiter submissions_;
  mutable std::mutex listingMutex_;
  mutable std::shared_ptr<const Listing> listing_;
  mutable uint64_t listingGeneration_ = 0;
  mutable NonceStore nonces_;
  Verifier* verifier_ = nullptr;
  bool verifiedOnly_ = false;
};

// The request target as it may be logged: the leaderboard code and every
// query value except name and score replaced by REDACTED, bytes outside
// printable ASCII escaped, and the whole cut to a sane length.
std::string RedactTarget(std::string_view target);

// Makes untrusted text safe for a one-line log entry: bytes outside printable
// ASCII become %XX, and the text is cut after `limit` bytes.
std::string LogSafe(std::string_view text, size_t limit);

}  // namespace scored
