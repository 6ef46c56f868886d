#pragma once

#include <cstdint>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "score_store.h"

struct sqlite3;
struct sqlite3_stmt;

namespace scored {

// The scores in one SQLite file. Every use holds one lock, so a request
// waits at most for another request's single statement.
class SqliteStore : public ScoreStore {
 public:
  explicit SqliteStore(const std::string& path, int keep = kDefaultKeep);
  ~SqliteStore() override;
  SqliteStore(const SqliteStore&) = delete;
  SqliteStore& operator=(const SqliteStore&) = delete;

  bool Add(std::string_view name, int32_t score) override;
  std::vector<ScoreEntry> Top(int count) override;
  bool Ready() override { return true; }

 private:
  sqlite3_stmt* Prepare(const char* sql);
  void Run(const char* sql);  // a fixed statement without parameters
  [[noreturn]] void Fail(const char* what);
  void Close();

  std::mutex mutex_;
  sqlite3* db_ = nullptr;
  int keep_;
  sqlite3_stmt* begin_ = nullptr;
  sqlite3_stmt* commit_ = nullptr;
  sqlite3_stmt* rollback_ = nullptr;
  sqlite3_stmt* insert_ = nullptr;
  sqlite3_stmt* prune_ = nullptr;
  sqlite3_stmt* top_ = nullptr;
};

}  // namespace scored
