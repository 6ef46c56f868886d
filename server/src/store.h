#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <span>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "score_store.h"

struct sqlite3;
struct sqlite3_stmt;

namespace scored {

// The scores in one SQLite file. Writes take turns on one connection, while
// reads run side by side on a few read-only ones (the file is in WAL mode, so
// readers never wait for the writer). Rows past the kept ones are invisible
// at once and deleted in batches (when a tenth more have come), which spares
// each insert a scan.
class SqliteStore : public ScoreStore {
 public:
  static constexpr int kReaders = 4;

  explicit SqliteStore(const std::string& path, int keep = kDefaultKeep);
  ~SqliteStore() override;
  SqliteStore(const SqliteStore&) = delete;
  SqliteStore& operator=(const SqliteStore&) = delete;

  using ScoreStore::Add;
  size_t Add(std::span<const NewScore> scores) override;
  std::vector<ScoreEntry> Top(int count) override;
  bool Ready() override { return true; }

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
  static bool HasColumn(sqlite3* db, const char* table, const char* column);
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
