#pragma once

#include <cstdint>
#include <mutex>
#include <stdexcept>
#include <string>
#include <string_view>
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

// The one table of scores behind both listings. Safe to share between
// threads: every use holds one lock, so a request waits at most for another
// request's single statement. Methods throw StoreError when SQLite fails.
class ScoreStore {
 public:
  // Only this many best rows are kept, so that a flood of low scores cannot
  // fill the disk.
  static constexpr int kDefaultKeep = 10000;

  explicit ScoreStore(const std::string& path, int keep = kDefaultKeep);
  ~ScoreStore();
  ScoreStore(const ScoreStore&) = delete;
  ScoreStore& operator=(const ScoreStore&) = delete;

  void Add(std::string_view name, int32_t score);
  // Best first; equal scores in the order they arrived.
  std::vector<ScoreEntry> Top(int count);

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
