#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "score_store.h"

struct pg_conn;

namespace scored {

// The scores in a PostgreSQL database that several servers share. Each
// process keeps a few connections of its own, every one with its statements
// prepared; a connection that breaks is dropped and replaced on the next
// request, so the servers outlive a database restart. The schema is set up
// and brought up to date on start, one server at a time.
class PgStore : public ScoreStore {
 public:
  static constexpr int kConnections = 4;

  // `conninfo` is a libpq address ("postgresql://...") or key=value list.
  explicit PgStore(const std::string& conninfo, int keep = kDefaultKeep,
                   int connections = kConnections);
  ~PgStore() override;
  PgStore(const PgStore&) = delete;
  PgStore& operator=(const PgStore&) = delete;

  using ScoreStore::Add;
  size_t Add(std::span<const NewScore> scores) override;
  std::vector<ScoreEntry> Top(int count) override;
  bool Ready() override;
  bool Shared() const override { return true; }
  bool KeepsNonces() const override { return true; }
  void AddNonce(const std::string& nonce, int lifetimeSeconds, int cap, std::string_view client,
                int perClient) override;
  bool TakeNonce(const std::string& nonce) override;

  // The schema version this build sets up.
  static int SchemaVersion();

 private:
  class Lease;

  pg_conn* Connect(bool prepare);
  static void Prepare(pg_conn* conn);
  void Migrate(pg_conn* conn);
  pg_conn* Acquire(std::chrono::milliseconds wait);
  void Release(pg_conn* conn);

  std::string conninfo_;
  int keep_;
  int64_t trimEvery_;
  int limit_;
  std::mutex mutex_;
  std::condition_variable freed_;
  std::vector<pg_conn*> idle_;
  int open_ = 0;  // idle and leased
  std::atomic<uint64_t> noncesAdded_{0};
};

}  // namespace scored
