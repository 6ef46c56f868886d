#include "store.h"

#include <fmt/format.h>
#include <sqlite3.h>

#include <algorithm>
#include <chrono>
#include <limits>
#include <utility>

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

// Passes now and then copy the log before it grows (and under a light load
// leave it copied whole, so that the next write starts it afresh).
constexpr auto kPassEvery = std::chrono::milliseconds(50);

// Flushes the database file (SQLITE_FCNTL_FILE_POINTER) or its log
// (SQLITE_FCNTL_JOURNAL_POINTER) to disk, so that the copy that ends a log,
// with writes waiting, has little left to flush.
void Flush(sqlite3* db, int which) {
  sqlite3_file* file = nullptr;
  if (sqlite3_file_control(db, "main", which, &file) == SQLITE_OK && file != nullptr &&
      file->pMethods != nullptr) {
    file->pMethods->xSync(file, SQLITE_SYNC_NORMAL);
  }
}

int64_t NowSeconds() {
  return std::chrono::duration_cast<std::chrono::seconds>(
             std::chrono::system_clock::now().time_since_epoch())
      .count();
}

}  // namespace

SqliteStore::SqliteStore(const std::string& path, int keep, int64_t logLimit) : keep_(keep) {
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
    // A commit is written to the log before the writer answers, so a crash
    // of this process loses no score it has answered OK for; only a power
    // cut can take the last commits back (the file stays whole), in return
    // for commits that do not wait for the disk.
    Run(db_, "PRAGMA synchronous=NORMAL");
    // Checkpoints are ours (see Checkpoints), not the committing request's.
    Run(db_, "PRAGMA wal_autocheckpoint=0");
    sqlite3_stmt* pageSize = Prepare(db_, "PRAGMA page_size");
    const int64_t page =
        sqlite3_step(pageSize) == SQLITE_ROW ? sqlite3_column_int64(pageSize, 0) : 4096;
    sqlite3_finalize(pageSize);
    catchUpFrames_ =
        static_cast<int>(std::clamp<int64_t>(logLimit / std::max<int64_t>(page, 512), 16, 1 << 24));
    finishGap_ = std::min(256, catchUpFrames_ / 8);
    // Truncating the log when it starts afresh makes the writer wait for the
    // file system; it keeps its size unless something grew it far past the
    // bound (a reader that held on to it, a huge transaction).
    Run(db_, fmt::format("PRAGMA journal_size_limit={}", 4 * page * catchUpFrames_).c_str());
    sqlite3_wal_hook(db_, &SqliteStore::OnWalCommit, this);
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
    // The old route's digests seen, each with the best score a request
    // under it could claim.
    Run(db_,
        "CREATE TABLE IF NOT EXISTS digests (digest TEXT PRIMARY KEY, reach INTEGER NOT NULL) "
        "WITHOUT ROWID");
    Run(db_, "CREATE INDEX IF NOT EXISTS digests_reach ON digests (reach)");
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
    digest_ =
        Prepare(db_, "INSERT INTO digests (digest, reach) VALUES (?1, ?2) ON CONFLICT DO NOTHING");
    // Once the table is full its last kept score only rises, and a score at
    // or below it is never listed: a digest whose every claim is there
    // cannot matter again.
    digestFloor_ =
        Prepare(db_, "DELETE FROM digests WHERE reach <= (SELECT MIN(score) FROM scores)");
    digestCap_ = Prepare(db_,
                         "DELETE FROM digests WHERE digest IN "
                         "(SELECT digest FROM digests ORDER BY reach DESC LIMIT -1 OFFSET ?1)");
    floorOf_ = Prepare(db_, "SELECT MIN(score) FROM scores");
    for (auto [table, slot] : {std::pair{"scores", &rows_}, std::pair{"digests", &digests_}}) {
      sqlite3_stmt* count = Prepare(db_, fmt::format("SELECT COUNT(*) FROM {}", table).c_str());
      const bool counted = sqlite3_step(count) == SQLITE_ROW;
      *slot = counted ? sqlite3_column_int64(count, 0) : 0;
      sqlite3_finalize(count);
      if (!counted) Fail(db_, "count");
    }
    // Rows past the limit from an older version or a crash mid-batch go now.
    if (rows_ > keep_) {
      Prune();
    } else if (rows_ == keep_) {
      TrimDigests();
    }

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

int SqliteStore::OnWalCommit(void* self, sqlite3*, const char*, int frames) {
  auto* store = static_cast<SqliteStore*>(self);
  store->walFrames_.store(frames, std::memory_order_relaxed);
  store->commits_.fetch_add(1, std::memory_order_relaxed);
  return SQLITE_OK;
}

// The log starts afresh only with a write that finds it copied whole into
// the file, and under a stream of writes that never pauses a copy made beside
// the writes never catches up with them (the log once grew by 580 MB in 10 s
// so). So past the bound this thread copies pass after pass, each one what
// came during the one before, with the flushes to disk in these passes; once
// little is left it flushes once more and hands over, and the writer copies
// the rest right after a commit, the one moment the log holds still. That
// costs the waiting writes a short copy and two small flushes, about once per
// bound's worth of writes. At twice the bound the writer does it whatever is
// left.
void SqliteStore::Checkpoints() {
  uint64_t copied = 0;                         // commits_ when the last pass began
  int left = std::numeric_limits<int>::max();  // after the last pass, while catching up
  std::unique_lock lock(checkpointMutex_);
  while (!stopping_) {
    // While the writer is to finish a log (finishWanted_) the copying is
    // its own.
    checkpointWake_.wait_for(lock, kPassEvery, [&] {
      return stopping_ || (!finishWanted_ && walFrames_ >= catchUpFrames_ && commits_ != copied);
    });
    if (stopping_) break;
    if (finishWanted_ || commits_ == copied) continue;
    copied = commits_;
    lock.unlock();
    {
      std::lock_guard pass(passMutex_);
      int ckpt = 0;
      const int rc = sqlite3_wal_checkpoint_v2(checkpointDb_, nullptr, SQLITE_CHECKPOINT_PASSIVE,
                                               nullptr, &ckpt);
      const int frames = walFrames_;
      if (rc != SQLITE_OK || frames < catchUpFrames_) {
        left = std::numeric_limits<int>::max();
      } else if (frames - ckpt <= finishGap_ || frames - ckpt > left / 4 * 3) {
        // Little is left, or the passes no longer gain on the writes (a
        // slow disk): the writer copies the rest, with nothing for it to
        // flush but the last few pages.
        Flush(checkpointDb_, SQLITE_FCNTL_FILE_POINTER);
        Flush(checkpointDb_, SQLITE_FCNTL_JOURNAL_POINTER);
        left = std::numeric_limits<int>::max();
        finishWanted_ = true;
      } else {
        left = frames - ckpt;
      }
    }
    lock.lock();
  }
}

void SqliteStore::FinishCheckpoint() {
  const int frames = walFrames_;
  if (frames < catchUpFrames_) {
    // Short, or started afresh since the checkpoint thread asked (a pass of
    // its own found the writes paused and copied it whole).
    catchUpWoken_ = false;
    finishWanted_ = false;
    return;
  }
  if (!catchUpWoken_) {
    catchUpWoken_ = true;
    std::lock_guard lock(checkpointMutex_);
    checkpointWake_.notify_one();
  }
  // Past twice the bound it waits for a pass of the checkpoint thread to
  // end, rather than let the log grow on; else it tries again after the
  // next commit.
  const bool overdue = frames >= 2 * catchUpFrames_;
  if (!finishWanted_ && !overdue) return;
  std::unique_lock pass(passMutex_, std::defer_lock);
  if (overdue) {
    pass.lock();
  } else if (!pass.try_lock()) {
    return;
  }
  // A reader on an older snapshot would keep the last pages in the log, and
  // under a stream of reads one nearly always is: reads wait the moment out
  // (the few that do not find a listing ready).
  std::unique_lock<std::mutex> readers[kReaders];
  for (int i = 0; i < kReaders; ++i) readers[i] = std::unique_lock(readers_[i].mutex);
  sqlite3_wal_checkpoint_v2(db_, nullptr, SQLITE_CHECKPOINT_PASSIVE, nullptr, nullptr);
  // Done, or another process's reader kept some of the log: the checkpoint
  // thread goes on.
  finishWanted_ = false;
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
  for (sqlite3_stmt** stmt : {&begin_, &commit_, &rollback_, &insert_, &prune_, &digest_,
                              &digestFloor_, &digestCap_, &floorOf_}) {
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
  TrimDigests();
}

void SqliteStore::TrimDigests() {
  if (rows_ >= keep_) {
    ResetOnExit reset{floorOf_};
    if (sqlite3_step(floorOf_) != SQLITE_ROW) Fail(db_, "trim");
    floor_ = sqlite3_column_int(floorOf_, 0);
  }
  if (rows_ >= keep_) {
    ResetOnExit reset{digestFloor_};
    if (sqlite3_step(digestFloor_) != SQLITE_DONE) Fail(db_, "trim");
    digests_ -= sqlite3_changes(db_);
  }
  const int64_t cap = int64_t{keep_} * kDigestsPerRow;
  if (digests_ > cap) {
    ResetOnExit reset{digestCap_};
    if (sqlite3_bind_int64(digestCap_, 1, cap) != SQLITE_OK ||
        sqlite3_step(digestCap_) != SQLITE_DONE) {
      Fail(db_, "trim");
    }
    digests_ = std::min<int64_t>(digests_ - sqlite3_changes(db_), cap);
  }
}

size_t SqliteStore::Add(std::span<const NewScore> scores) {
  std::lock_guard lock(mutex_);
  {
    ResetOnExit reset{begin_};
    if (sqlite3_step(begin_) != SQLITE_DONE) Fail(db_, "begin");
  }
  const int64_t rowsBefore = rows_;
  const int64_t digestsBefore = digests_;
  const int32_t floorBefore = floor_;
  size_t stored = 0;
  try {
    const int64_t now = NowSeconds();
    for (const NewScore& s : scores) {
      // Below every kept row it would be deleted at the next trim unseen:
      // nor is its digest kept when no request under it could be listed.
      const bool unlisted = rows_ >= keep_ && s.score <= floor_;
      if (!s.digest.empty() && !(unlisted && s.reach <= floor_)) {
        ResetOnExit reset{digest_};
        if (sqlite3_bind_text(digest_, 1, s.digest.data(), static_cast<int>(s.digest.size()),
                              SQLITE_TRANSIENT) != SQLITE_OK ||
            sqlite3_bind_int(digest_, 2, s.reach) != SQLITE_OK ||
            sqlite3_step(digest_) != SQLITE_DONE) {
          Fail(db_, "insert");
        }
        if (sqlite3_changes(db_) == 0) continue;  // seen before: a request sent again
        ++digests_;
      }
      if (unlisted) {
        ++stored;
        continue;
      }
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
    if (rows_ > keep_ + std::max(keep_ / kPruneShare, 1)) {
      Prune();
    } else if (digests_ > int64_t{keep_} * kDigestsPerRow * (kPruneShare + 1) / kPruneShare) {
      TrimDigests();
    }
    ResetOnExit reset{commit_};
    if (sqlite3_step(commit_) != SQLITE_DONE) Fail(db_, "commit");
  } catch (...) {
    rows_ = rowsBefore;
    digests_ = digestsBefore;
    floor_ = floorBefore;
    ResetOnExit reset{rollback_};
    sqlite3_step(rollback_);
    throw;
  }
  FinishCheckpoint();
  return stored;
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
