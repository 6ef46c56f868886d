#pragma once

#include <chrono>
#include <cstdint>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace scored {

// The server's log: one line per entry on standard error, or appended to a
// file the operator names (reopened on request, so that it can be rotated),
// from any thread. Nothing is kept in memory but a count per kind of line.
//
// As a last guard, literal occurrences of the given secrets are replaced
// before a line is written, for text the server does not shape itself (the
// HTTP library's own messages quote request paths).
//
// Lines of one kind (the same status for the same address, the same library
// message) are written at most kBurst times per kWindow; the rest are
// counted and summed up in one line when the window ends.
class SafeLog {
 public:
  using Clock = std::chrono::steady_clock;
  static constexpr unsigned kBurst = 20;
  static constexpr std::chrono::seconds kWindow{10};

  // An empty path: standard error. Throws std::runtime_error when the file
  // cannot be opened.
  explicit SafeLog(std::vector<std::string> secrets = {}, std::string path = {});
  ~SafeLog();
  SafeLog(const SafeLog&) = delete;
  SafeLog& operator=(const SafeLog&) = delete;

  // An empty kind: never held back.
  void Line(std::string_view line, std::string_view kind = {});
  // Writes the counts of windows that have ended (all of them with `all`).
  void Flush(bool all = false);
  // Opens the file again by its name (after it was moved away); false and
  // the old file kept when that fails.
  bool Reopen();

 private:
  struct Kind {
    Clock::time_point windowStart;
    unsigned written = 0;
    uint64_t held = 0;
  };

  void Write(std::string_view line);  // with mutex_ held
  void Summary(std::string_view kind, const Kind& k);

  std::mutex mutex_;
  std::vector<std::string> secrets_;
  std::string path_;
  int fd_ = 2;
  std::unordered_map<std::string, Kind> kinds_;
};

}  // namespace scored
