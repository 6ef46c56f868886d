#include "store.h"

#include <fmt/format.h>
#include <sqlite3.h>

#include <algorithm>
#include <chrono>

namespace scored {

namespace {

// Resets a statement whichever way its use ends.
struct ResetOnExit {
  sqlite3_stmt* stmt;
  ~ResetOnExit() {
    sqlite3_reset(stmt);
    sqlite3_clear_bindings(stmt);
  }
};

int64_t NowSeconds() {
  return std::chrono::duration_cast<std::chrono::seconds>(
             std::chrono::system_clock::now().time_since_epoch())
      .count();
}

}  // namespace

SqliteStore::SqliteStore(const std::string& path, int keep) : keep_(keep) {
  try {
    if (sqlite3_open_v2(path.c_str(), &db_, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr) !=
        SQLITE_OK) {
      Fail(db_, "open");
    }
    sqlite3_extended_result_codes(db_, 1);
    // Another process (a backup, a second server by mistake) may hold the
    // file briefly; wait for it rather than fail the request.
    sqlite3_busy_timeout(db_, 5000);
    Run(db_, "PRAGMA journal_mode=WAL");
    Run(db_, "PRAGMA synchronous=NORMAL");
    // Checkpoints are ours (see Checkpoints), not the committing request's.
    Run(db_, "PRAGMA wal_autocheckpoint=0");
    Run(db_, "PRAGMA journal_size_limit=4194304");
    Run(db_,
        "CREATE TABLE IF NOT EXISTS scores ("
        "id INTEGER PRIMARY KEY, "
        "name TEXT NOT NULL, "
        "score INTEGER NOT NULL, "
        "created_at INTEGER NOT NULL, "
        "verified INTEGER NOT NULL DEFAULT 0)");
    // A store from before verified scores gains the column, every old row
    // unverified.
    if (!HasColumn(db_, "scores", "verified"))
      Run(db_, "ALTER TABLE scores ADD COLUMN verified INTEGER NOT NULL DEFAULT 0");
    Run(db_, "CREATE INDEX IF NOT EXISTS scores_rank ON scores (score DESC, id ASC)");
    Run(db_, "CREATE INDEX IF NOT EXISTS scores_repeat ON scores (name, score)");
    begin_ = Prepare(db_, "BEGIN IMMEDIATE");
    commit_ = Prepare(db_, "COMMIT");
    rollback_ = Prepare(db_, "ROLLBACK");
    // Inside BEGIN IMMEDIATE, so no other writer can slip the same
    // submission in between the check and the insert; later scores of a
    // batch see the earlier ones.
    // A verified score repeats only a verified one: the same name and score
    // sent the old way does not keep its proof out.
    insert_ =
        Prepare(db_,
                "INSERT INTO scores (name, score, created_at, verified) "
                "SELECT ?1, ?2, ?3, ?5 WHERE NOT EXISTS "
                "(SELECT 1 FROM scores WHERE name = ?1 AND score = ?2 AND created_at > ?3 - ?4 "
                "AND verified = ?5)");
    prune_ = Prepare(db_,
                     "DELETE FROM scores WHERE id IN "
                     "(SELECT id FROM scores ORDER BY score DESC, id ASC LIMIT -1 OFFSET ?1)");
    sqlite3_stmt* count = Prepare(db_, "SELECT COUNT(*) FROM scores");
    const bool counted = sqlite3_step(count) == SQLITE_ROW;
    rows_ = counted ? sqlite3_column_int64(count, 0) : 0;
    sqlite3_finalize(count);
    if (!counted) Fail(db_, "count");
    // Rows past the limit from an older version or a crash mid-batch go now.
    if (rows_ > keep_) Prune();

    for (Reader& r : readers_) {
      if (sqlite3_open_v2(path.c_str(), &r.db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) {
        Fail(r.db, "open");
      }
      sqlite3_extended_result_codes(r.db, 1);
      sqlite3_busy_timeout(r.db, 5000);
      r.top = Prepare(r.db,
                      "SELECT name, score, created_at, verified FROM scores "
                      "ORDER BY score DESC, id ASC LIMIT ?1");
    }
    if (sqlite3_open_v2(path.c_str(), &checkpointDb_, SQLITE_OPEN_READWRITE, nullptr) !=
        SQLITE_OK) {
      Fail(checkpointDb_, "open");
    }
    sqlite3_busy_timeout(checkpointDb_, 5000);
    // A connection learns that the file is in WAL mode on its first read;
    // until then it would take every checkpoint for a no-op.
    Run(checkpointDb_, "SELECT COUNT(*) FROM sqlite_master");
    checkpointer_ = std::thread([this] { Checkpoints(); });
  } catch (...) {
    Close();
    throw;
  }
}

SqliteStore::~SqliteStore() {
  {
    std::lock_guard lock(checkpointMutex_);
    stopping_ = true;
  }
  checkpointWake_.notify_all();
  if (checkpointer_.joinable()) checkpointer_.join();
  Close();
}

void SqliteStore::Checkpoints() {
  // Passive checkpoints never make a writer or a reader wait, and the log
  // starts afresh with the first write after one that copied everything. A
  // steady stream of writes leaves no such moment: past this many pages
  // (2 MiB) the rest is copied with writes held back, which costs the
  // waiting writes the time of two disk flushes. Passes beside the writes
  // first leave little for that moment, and a short log keeps it short
  // (measured: a 64 MiB log held writes three times as long as a 2 MiB one).
  constexpr int kRestartPages = 512;
  constexpr int kCatchUpPasses = 4;
  std::unique_lock lock(checkpointMutex_);
  while (!stopping_) {
    checkpointWake_.wait_for(lock, std::chrono::milliseconds(250));
    int pages = 0;
    int copied = 0;
    sqlite3_wal_checkpoint_v2(checkpointDb_, nullptr, SQLITE_CHECKPOINT_PASSIVE, &pages, &copied);
    if (pages <= kRestartPages) continue;
    // A pass that copied everything lets the next write restart the log,
    // which the pass after it sees as a short one.
    for (int pass = 0; pass < kCatchUpPasses && pages > kRestartPages; ++pass) {
      sqlite3_wal_checkpoint_v2(checkpointDb_, nullptr, SQLITE_CHECKPOINT_PASSIVE, &pages, &copied);
    }
    if (pages <= kRestartPages) continue;
    std::lock_guard writes(mutex_);
    sqlite3_wal_checkpoint_v2(checkpointDb_, nullptr, SQLITE_CHECKPOINT_PASSIVE, nullptr, nullptr);
  }
}

void SqliteStore::Close() {
  sqlite3_close(checkpointDb_);
  checkpointDb_ = nullptr;
  for (Reader& r : readers_) {
    sqlite3_finalize(r.top);
    r.top = nullptr;
    sqlite3_close(r.db);
    r.db = nullptr;
  }
  for (sqlite3_stmt** stmt : {&begin_, &commit_, &rollback_, &insert_, &prune_}) {
    sqlite3_finalize(*stmt);
    *stmt = nullptr;
  }
  sqlite3_close(db_);
  db_ = nullptr;
}

void SqliteStore::Fail(sqlite3* db, const char* what) {
  std::string message = fmt::format("score store: {} failed: {}", what,
                                    db != nullptr ? sqlite3_errmsg(db) : "out of memory");
  throw StoreError(message);
}

sqlite3_stmt* SqliteStore::Prepare(sqlite3* db, const char* sql) {
  sqlite3_stmt* stmt = nullptr;
  if (sqlite3_prepare_v3(db, sql, -1, SQLITE_PREPARE_PERSISTENT, &stmt, nullptr) != SQLITE_OK) {
    sqlite3_finalize(stmt);
    Fail(db, "prepare");
  }
  return stmt;
}

void SqliteStore::Run(sqlite3* db, const char* sql) {
  sqlite3_stmt* stmt = nullptr;
  if (sqlite3_prepare_v2(db, sql, -1, &stmt, nullptr) != SQLITE_OK) {
    sqlite3_finalize(stmt);
    Fail(db, "prepare");
  }
  int rc;
  while ((rc = sqlite3_step(stmt)) == SQLITE_ROW) {
  }
  sqlite3_finalize(stmt);
  if (rc != SQLITE_DONE) Fail(db, "setup");
}

bool SqliteStore::HasColumn(sqlite3* db, const char* table, const char* column) {
  sqlite3_stmt* info = nullptr;
  const std::string sql = fmt::format("PRAGMA table_info({})", table);
  if (sqlite3_prepare_v2(db, sql.c_str(), -1, &info, nullptr) != SQLITE_OK) {
    sqlite3_finalize(info);
    Fail(db, "prepare");
  }
  bool found = false;
  int rc;
  while ((rc = sqlite3_step(info)) == SQLITE_ROW) {
    const unsigned char* name = sqlite3_column_text(info, 1);
    if (name != nullptr && std::string_view(reinterpret_cast<const char*>(name)) == column)
      found = true;
  }
  sqlite3_finalize(info);
  if (rc != SQLITE_DONE) Fail(db, "setup");
  return found;
}

void SqliteStore::Prune() {
  ResetOnExit reset{prune_};
  if (sqlite3_bind_int(prune_, 1, keep_) != SQLITE_OK || sqlite3_step(prune_) != SQLITE_DONE) {
    Fail(db_, "prune");
  }
  // At most keep_ are left, whatever another writer did meanwhile.
  rows_ = std::min<int64_t>(rows_ - sqlite3_changes(db_), keep_);
}

size_t SqliteStore::Add(std::span<const NewScore> scores) {
  std::lock_guard lock(mutex_);
  {
    ResetOnExit reset{begin_};
    if (sqlite3_step(begin_) != SQLITE_DONE) Fail(db_, "begin");
  }
  const int64_t rowsBefore = rows_;
  size_t stored = 0;
  try {
    const int64_t now = NowSeconds();
    for (const NewScore& s : scores) {
      ResetOnExit reset{insert_};
      if (sqlite3_bind_text(insert_, 1, s.name.data(), static_cast<int>(s.name.size()),
                            SQLITE_TRANSIENT) != SQLITE_OK ||
          sqlite3_bind_int(insert_, 2, s.score) != SQLITE_OK ||
          sqlite3_bind_int64(insert_, 3, now) != SQLITE_OK ||
          sqlite3_bind_int(insert_, 4, kRepeatSeconds) != SQLITE_OK ||
          sqlite3_bind_int(insert_, 5, s.verified ? 1 : 0) != SQLITE_OK ||
          sqlite3_step(insert_) != SQLITE_DONE) {
        Fail(db_, "insert");
      }
      if (sqlite3_changes(db_) > 0) {
        ++stored;
        ++rows_;
      }
    }
    if (rows_ > keep_ + std::max(keep_ / 10, 1)) Prune();
    ResetOnExit reset{commit_};
    if (sqlite3_step(commit_) != SQLITE_DONE) Fail(db_, "commit");
    return stored;
  } catch (...) {
    rows_ = rowsBefore;
    ResetOnExit reset{rollback_};
    sqlite3_step(rollback_);
    throw;
  }
}

std::vector<ScoreEntry> SqliteStore::Top(int count) {
  // Any free reader will do; when all are busy, wait for one in turn.
  Reader* reader = nullptr;
  std::unique_lock<std::mutex> lock;
  for (Reader& r : readers_) {
    lock = std::unique_lock(r.mutex, std::try_to_lock);
    if (lock.owns_lock()) {
      reader = &r;
      break;
    }
  }
  if (reader == nullptr) {
    reader = &readers_[nextReader_.fetch_add(1, std::memory_order_relaxed) % kReaders];
    lock = std::unique_lock(reader->mutex);
  }
  sqlite3_stmt* top = reader->top;
  ResetOnExit reset{top};
  if (sqlite3_bind_int(top, 1, std::min(count, keep_)) != SQLITE_OK) Fail(reader->db, "bind");
  std::vector<ScoreEntry> out;
  int rc;
  while ((rc = sqlite3_step(top)) == SQLITE_ROW) {
    ScoreEntry e;
    const unsigned char* text = sqlite3_column_text(top, 0);
    if (text != nullptr) {
      e.name.assign(reinterpret_cast<const char*>(text),
                    static_cast<size_t>(sqlite3_column_bytes(top, 0)));
    }
    e.score = sqlite3_column_int(top, 1);
    e.createdAt = sqlite3_column_int64(top, 2);
    e.verified = sqlite3_column_int(top, 3) != 0;
    out.push_back(std::move(e));
  }
  if (rc != SQLITE_DONE) Fail(reader->db, "read");
  return out;
}

}  // namespace scored
