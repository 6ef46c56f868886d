#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace scored {

struct StoreError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

struct ScoreEntry {
  std::string name;
  int32_t score = 0;
  int64_t createdAt = 0;  // seconds since 1970
  bool verified = false;  // its replay was played and ended as it claimed
};

struct NewScore {
  std::string name;
  int32_t score = 0;
  bool verified = false;
  // The old route's digest, good for one request: a score whose digest was
  // seen before is not stored, whatever its name and score. Empty: none.
  std::string digest = {};
  // The best score any request with this digest could claim (digits can move
  // between the name and the score under one digest); the digest is kept
  // while that could still make the listings.
  int32_t reach = 0;
};

// The one table of scores behind both listings, whichever database holds
// it. Implementations are safe to share between threads and throw
// StoreError when their database fails.
class ScoreStore {
 public:
  // Only this many best rows are kept, so that a flood of low scores cannot
  // fill the disk.
  static constexpr int kDefaultKeep = 10000;
  // The same name and score again within this many seconds is the same
  // submission delivered twice (a client or a load balancer retrying,
  // possibly to another server), not a second game: it is stored once.
  static constexpr int kRepeatSeconds = 30;
  // Seen digests kept at most, this many per kept row: past it those whose
  // reach is lowest go first.
  static constexpr int kDigestsPerRow = 4;

  virtual ~ScoreStore() = default;

  // All in one transaction: all are stored, or none (and it throws). Many
  // scores at once cost about what one does. Returns how many were stored:
  // repeats (of each other, too) are not, nor scores whose digest was seen.
  virtual size_t Add(std::span<const NewScore> scores) = 0;
  // True when stored, false when it repeated a submission already stored.
  bool Add(std::string_view name, int32_t score) {
    const NewScore one{std::string(name), score};
    return Add(std::span<const NewScore>(&one, 1)) == 1;
  }
  // Best first; equal scores in the order they arrived; at most the kept rows.
  virtual std::vector<ScoreEntry> Top(int count) = 0;
  // Whether requests can be served now (the database answers).
  virtual bool Ready() = 0;
  // Whether other servers write to the same scores, so that what one server
  // read a moment ago may already be out of date.
  virtual bool Shared() const { return false; }

  // A shared store also keeps the nonces of signed submissions, so that a
  // nonce handed out by one server is good, once, on any of them. The
  // others leave nonces to the server's memory.
  virtual bool KeepsNonces() const { return false; }
  // Keeps `nonce`, handed to `client`, for `lifetimeSeconds`; at most `cap`
  // are kept (the oldest go first), and at most `perClient` of one client's
  // (its oldest go first).
  virtual void AddNonce(const std::string&, int lifetimeSeconds, int cap, std::string_view client,
                        int perClient) {
    (void)lifetimeSeconds;
    (void)cap;
    (void)client;
    (void)perClient;
  }
  // True exactly once for a kept, unexpired nonce, on whichever server.
  virtual bool TakeNonce(const std::string&) { return false; }
};

// `db` is a PostgreSQL address (postgresql://... or postgres://...) or else
// the path of an SQLite file. Throws StoreError when it cannot be used.
std::unique_ptr<ScoreStore> OpenStore(const std::string& db, int keep = ScoreStore::kDefaultKeep);

bool IsPostgresAddress(std::string_view db);

// `db` as it may be logged: a PostgreSQL address without its password.
std::string DescribeDb(const std::string& db);

}  // namespace scored
