#pragma once

#include <string>
#include <string_view>

#include "score_store.h"

namespace scored {

struct Reply {
  unsigned status = 200;
  std::string body;  // text/plain; charset=utf-8
  std::string note;  // for the log only, never sent (e.g. why the store failed)
};

struct Secrets {
  std::string key;          // signs top-scores submissions
  std::string privateCode;  // adds to the leaderboard
  std::string publicCode;   // reads the leaderboard
};

// Answers one request from its method and raw request target (path and query
// exactly as sent, escapes intact). No sockets involved.
class ScoreService {
 public:
  ScoreService(ScoreStore& store, Secrets secrets, int top);

  Reply Handle(std::string_view method, std::string_view target) const;

 private:
  Reply TopScores() const;
  Reply AddScore(std::string_view query) const;
  Reply Leaderboard(std::string_view rest) const;

  ScoreStore& store_;
  Secrets secrets_;
  int top_;
};

// The request target as it may be logged: the leaderboard code and every
// query value except name and score replaced by REDACTED, bytes outside
// printable ASCII escaped, and the whole cut to a sane length.
std::string RedactTarget(std::string_view target);

// Makes untrusted text safe for a one-line log entry: bytes outside printable
// ASCII become %XX, and the text is cut after `limit` bytes.
std::string LogSafe(std::string_view text, size_t limit);

}  // namespace scored
