#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

struct sqlite3;
struct sqlite3_stmt;

namespace scored {

struct StoreError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

struct ScoreEntry {
  std::string name;
  int32_t score = 0;
  int64_t createdAt = 0;  // seconds since 1970
};

struct NewScore {
  std::string name;
  int32_t score = 0;
};

// The one table of scores behind both listings. Safe to share between
// threads: writes take turns on one connection, while reads run side by side
// on a few read-only ones (the file is in WAL mode, so readers never wait for
// the writer). Methods throw StoreError when SQLite fails.
class ScoreStore {
 public:
  // Only this many best rows are kept, so that a flood of low scores cannot
  // fill the disk. Rows past it are invisible at once and deleted in batches
  // (when a tenth more have come), which spares each insert a scan.
  static constexpr int kDefaultKeep = 10000;
  static constexpr int kReaders = 4;

  explicit ScoreStore(const std::string& path, int keep = kDefaultKeep);
  ~ScoreStore();
  ScoreStore(const ScoreStore&) = delete;
  ScoreStore& operator=(const ScoreStore&) = delete;

  void Add(std::string_view name, int32_t score);
  // All in one transaction: all are stored, or none (and it throws). Many
  // scores at once cost about what one does.
  void Add(std::span<const NewScore> scores);
  // Best first; equal scores in the order they arrived; at most the kept rows.
  std::vector<ScoreEntry> Top(int count);

 private:
  struct Reader {
    std::mutex mutex;
    sqlite3* db = nullptr;
    sqlite3_stmt* top = nullptr;
  };

  void Prune();
  void Checkpoints();
  static sqlite3_stmt* Prepare(sqlite3* db, const char* sql);
  static void Run(sqlite3* db, const char* sql);  // a fixed statement without parameters
  [[noreturn]] static void Fail(sqlite3* db, const char* what);
  void Close();

  std::mutex mutex_;
  sqlite3* db_ = nullptr;
  int keep_;
  int64_t rows_ = 0;  // as far as this writer knows
  Reader readers_[kReaders];
  std::atomic<unsigned> nextReader_{0};
  // Copies the write-ahead log into the file now and then, off the request
  // path (a checkpoint waits for the disk).
  sqlite3* checkpointDb_ = nullptr;
  std::mutex checkpointMutex_;
  std::condition_variable checkpointWake_;
  bool stopping_ = false;
  std::thread checkpointer_;
  sqlite3_stmt* begin_ = nullptr;
  sqlite3_stmt* commit_ = nullptr;
  sqlite3_stmt* rollback_ = nullptr;
  sqlite3_stmt* insert_ = nullptr;
  sqlite3_stmt* prune_ = nullptr;
};

}  // namespace scored
