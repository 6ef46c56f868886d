#include "store.h"

#include <fmt/format.h>
#include <sqlite3.h>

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
      Fail("open");
    }
    sqlite3_extended_result_codes(db_, 1);
    // Another process (a backup, a second server by mistake) may hold the
    // file briefly; wait for it rather than fail the request.
    sqlite3_busy_timeout(db_, 5000);
    Run("PRAGMA journal_mode=WAL");
    Run("PRAGMA synchronous=NORMAL");
    Run("CREATE TABLE IF NOT EXISTS scores ("
        "id INTEGER PRIMARY KEY, "
        "name TEXT NOT NULL, "
        "score INTEGER NOT NULL, "
        "created_at INTEGER NOT NULL)");
    Run("CREATE INDEX IF NOT EXISTS scores_rank ON scores (score DESC, id ASC)");
    Run("CREATE INDEX IF NOT EXISTS scores_repeat ON scores (name, score)");
    begin_ = Prepare("BEGIN IMMEDIATE");
    commit_ = Prepare("COMMIT");
    rollback_ = Prepare("ROLLBACK");
    // Inside BEGIN IMMEDIATE, so no other writer can slip the same
    // submission in between the check and the insert.
    insert_ = Prepare(
        "INSERT INTO scores (name, score, created_at) SELECT ?1, ?2, ?3 WHERE NOT EXISTS "
        "(SELECT 1 FROM scores WHERE name = ?1 AND score = ?2 AND created_at > ?3 - ?4)");
    prune_ = Prepare(
        "DELETE FROM scores WHERE id IN "
        "(SELECT id FROM scores ORDER BY score DESC, id ASC LIMIT -1 OFFSET ?1)");
    top_ =
        Prepare("SELECT name, score, created_at FROM scores ORDER BY score DESC, id ASC LIMIT ?1");
  } catch (...) {
    Close();
    throw;
  }
}

SqliteStore::~SqliteStore() {
  Close();
}

void SqliteStore::Close() {
  for (sqlite3_stmt** stmt : {&begin_, &commit_, &rollback_, &insert_, &prune_, &top_}) {
    sqlite3_finalize(*stmt);
    *stmt = nullptr;
  }
  sqlite3_close(db_);
  db_ = nullptr;
}

void SqliteStore::Fail(const char* what) {
  std::string message = fmt::format("score store: {} failed: {}", what,
                                    db_ != nullptr ? sqlite3_errmsg(db_) : "out of memory");
  throw StoreError(message);
}

sqlite3_stmt* SqliteStore::Prepare(const char* sql) {
  sqlite3_stmt* stmt = nullptr;
  if (sqlite3_prepare_v3(db_, sql, -1, SQLITE_PREPARE_PERSISTENT, &stmt, nullptr) != SQLITE_OK) {
    sqlite3_finalize(stmt);
    Fail("prepare");
  }
  return stmt;
}

void SqliteStore::Run(const char* sql) {
  sqlite3_stmt* stmt = nullptr;
  if (sqlite3_prepare_v2(db_, sql, -1, &stmt, nullptr) != SQLITE_OK) {
    sqlite3_finalize(stmt);
    Fail("prepare");
  }
  int rc;
  while ((rc = sqlite3_step(stmt)) == SQLITE_ROW) {
  }
  sqlite3_finalize(stmt);
  if (rc != SQLITE_DONE) Fail("setup");
}

bool SqliteStore::Add(std::string_view name, int32_t score) {
  std::lock_guard lock(mutex_);
  {
    ResetOnExit reset{begin_};
    if (sqlite3_step(begin_) != SQLITE_DONE) Fail("begin");
  }
  try {
    {
      ResetOnExit reset{insert_};
      if (sqlite3_bind_text(insert_, 1, name.data(), static_cast<int>(name.size()),
                            SQLITE_TRANSIENT) != SQLITE_OK ||
          sqlite3_bind_int(insert_, 2, score) != SQLITE_OK ||
          sqlite3_bind_int64(insert_, 3, NowSeconds()) != SQLITE_OK ||
          sqlite3_bind_int(insert_, 4, kRepeatSeconds) != SQLITE_OK ||
          sqlite3_step(insert_) != SQLITE_DONE) {
        Fail("insert");
      }
    }
    const bool stored = sqlite3_changes(db_) > 0;
    if (stored) {
      ResetOnExit reset{prune_};
      if (sqlite3_bind_int(prune_, 1, keep_) != SQLITE_OK || sqlite3_step(prune_) != SQLITE_DONE) {
        Fail("prune");
      }
    }
    ResetOnExit reset{commit_};
    if (sqlite3_step(commit_) != SQLITE_DONE) Fail("commit");
    return stored;
  } catch (...) {
    ResetOnExit reset{rollback_};
    sqlite3_step(rollback_);
    throw;
  }
}

std::vector<ScoreEntry> SqliteStore::Top(int count) {
  std::lock_guard lock(mutex_);
  ResetOnExit reset{top_};
  if (sqlite3_bind_int(top_, 1, count) != SQLITE_OK) Fail("bind");
  std::vector<ScoreEntry> out;
  int rc;
  while ((rc = sqlite3_step(top_)) == SQLITE_ROW) {
    ScoreEntry e;
    const unsigned char* text = sqlite3_column_text(top_, 0);
    if (text != nullptr) {
      e.name.assign(reinterpret_cast<const char*>(text),
                    static_cast<size_t>(sqlite3_column_bytes(top_, 0)));
    }
    e.score = sqlite3_column_int(top_, 1);
    e.createdAt = sqlite3_column_int64(top_, 2);
    out.push_back(std::move(e));
  }
  if (rc != SQLITE_DONE) Fail("read");
  return out;
}

}  // namespace scored
