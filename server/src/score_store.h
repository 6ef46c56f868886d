#pragma once

#include <cstdint>
#include <memory>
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

  virtual ~ScoreStore() = default;

  // True when stored, false when it repeated a submission already stored.
  virtual bool Add(std::string_view name, int32_t score) = 0;
  // Best first; equal scores in the order they arrived.
  virtual std::vector<ScoreEntry> Top(int count) = 0;
  // Whether requests can be served now (the database answers).
  virtual bool Ready() = 0;
};

// `db` is a PostgreSQL address (postgresql://... or postgres://...) or else
// the path of an SQLite file. Throws StoreError when it cannot be used.
std::unique_ptr<ScoreStore> OpenStore(const std::string& db, int keep = ScoreStore::kDefaultKeep);

bool IsPostgresAddress(std::string_view db);

// `db` as it may be logged: a PostgreSQL address without its password.
std::string DescribeDb(const std::string& db);

}  // namespace scored
