#pragma once

#include <atomic>
#include <climits>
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
// readers do not wait for the writer, but for the moment now and then when it
// ends a log; see Checkpoints). Rows past the kept ones are invisible
// at once and deleted in batches (when a tenth more have come), which spares
// each insert a scan.
class SqliteStore : public ScoreStore {
 public:
  static constexpr int kReaders = 4;
  // Past the kept rows, this share of them more are deleted at once.
  static constexpr int kPruneShare = 40;
  // The write-ahead log is copied back into the file and started afresh once
  // it holds about this much, and at twice this at the latest, however
  // steady the stream of writes.
  static constexpr int64_t kDefaultLogLimit = int64_t{64} << 20;

  explicit SqliteStore(const std::string& path, int keep = kDefaultKeep,
                       int64_t logLimit = kDefaultLogLimit);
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
  // Forgets the seen digests that can no longer matter, and the surplus.
  void TrimDigests();
  void Checkpoints();
  // After a commit, on the writer's connection: copies the last few pages
  // of the log, so that the next write starts the log afresh.
  void FinishCheckpoint();
  static int OnWalCommit(void* self, sqlite3* db, const char* name, int frames);
  static sqlite3_stmt* Prepare(sqlite3* db, const char* sql);
  static void Run(sqlite3* db, const char* sql);  // a fixed statement without parameters
  static bool HasColumn(sqlite3* db, const char* table, const char* column);
  [[noreturn]] static void Fail(sqlite3* db, const char* what);
  void Close();

  std::mutex mutex_;
  sqlite3* db_ = nullptr;
  int keep_;
  int64_t rows_ = 0;     // as far as this writer knows
  int64_t digests_ = 0;  // likewise
  // The last kept score once the table is full (rows_ >= keep_), as of the
  // last trim: the kept scores only rise, so a score at or below it would
  // never be listed, and is not written at all.
  int32_t floor_ = INT32_MIN;
  Reader readers_[kReaders];
  std::atomic<unsigned> nextReader_{0};
  // Copies the write-ahead log into the file now and then, off the request
  // path (a checkpoint waits for the disk).
  sqlite3* checkpointDb_ = nullptr;
  // Pages in the log after the last commit.
  std::atomic<int> walFrames_{0};
  std::atomic<uint64_t> commits_{0};
  // The checkpoint thread has copied nearly all of the log; the writer
  // copies the rest after its next commit.
  std::atomic<bool> finishWanted_{false};
  int catchUpFrames_ = 0;      // the log's pages past which the catching up starts
  int finishGap_ = 0;          // what may be left for the writer to copy
  bool catchUpWoken_ = false;  // the writer's: it has woken the checkpoint thread
  std::mutex passMutex_;       // held for each copy, so two never meet
  std::mutex checkpointMutex_;
  std::condition_variable checkpointWake_;
  bool stopping_ = false;
  std::thread checkpointer_;
  sqlite3_stmt* begin_ = nullptr;
  sqlite3_stmt* commit_ = nullptr;
  sqlite3_stmt* rollback_ = nullptr;
  sqlite3_stmt* insert_ = nullptr;
  sqlite3_stmt* prune_ = nullptr;
  sqlite3_stmt* digest_ = nullptr;
  sqlite3_stmt* digestFloor_ = nullptr;
  sqlite3_stmt* digestCap_ = nullptr;
  sqlite3_stmt* floorOf_ = nullptr;
};

}  // namespace scored
