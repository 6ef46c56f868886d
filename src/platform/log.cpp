/*
 * Writes each message to stderr and to an open log file under one mutex, so lines from different
 * threads do not mix. A single state object holds the switches, the file and two copies in memory:
 * pending lines, which TakeLogLines hands over and empties, and a bounded history. Log feeds both
 * copies, while LogDetail feeds neither.
 */
#include "platform/log.h"

#include <cstdio>
#include <mutex>
#include <optional>
#include <thread>

namespace engine {
namespace {

struct LogState {
  std::FILE* file = nullptr;
  bool toStderr = true;
  bool capture = true;
  // Set once capture is switched: only that thread's lines are captured, so
  // that what a worker thread (an in-process server) logs at its own pace
  // never lands in one dump or the next by chance.
  std::optional<std::thread::id> captureThread;
  std::mutex mutex;
  std::vector<std::string> pending;
  std::deque<std::string> history;
};

// Built on first use, so static initialisers elsewhere can log before main starts.
LogState& State() {
  static LogState state;
  return state;
}

}  // namespace

void Log(std::string_view line) {
  LogState& s = State();
  std::lock_guard lock(s.mutex);
  if (s.toStderr) {
    // A string_view need not end in a null, so its length is passed as the precision.
    std::fprintf(stderr, "%.*s\n", static_cast<int>(line.size()), line.data());
  }
  if (s.file != nullptr) {
    std::fprintf(s.file, "%.*s\n", static_cast<int>(line.size()), line.data());
    std::fflush(s.file);
  }
  if (s.capture && (!s.captureThread || *s.captureThread == std::this_thread::get_id()))
    s.pending.emplace_back(line);
  constexpr size_t kHistoryLimit = 4096;
  if (s.history.size() >= kHistoryLimit) s.history.pop_front();
  s.history.emplace_back(line);
}

void LogDetail(std::string_view line) {
  LogState& s = State();
  std::lock_guard lock(s.mutex);
  if (s.toStderr) {
    std::fprintf(stderr, "%.*s\n", static_cast<int>(line.size()), line.data());
  }
  if (s.file != nullptr) {
    std::fprintf(s.file, "%.*s\n", static_cast<int>(line.size()), line.data());
    std::fflush(s.file);
  }
}

bool OpenLogFile(const std::string& path) {
  // Takes the mutex itself, which is not recursive, so it must run before the lock below.
  CloseLogFile();
  std::FILE* file = std::fopen(path.c_str(), "w");
  {
    std::lock_guard lock(State().mutex);
    State().file = file;
  }
  if (file == nullptr) {
    // Log locks too, hence the closed scope above.
    Log("Cannot open log file " + path);
    return false;
  }
  return true;
}

void CloseLogFile() {
  std::lock_guard lock(State().mutex);
  if (State().file != nullptr) {
    std::fclose(State().file);
    State().file = nullptr;
  }
}

void SetLogToStderr(bool on) {
  std::lock_guard lock(State().mutex);
  State().toStderr = on;
}

std::vector<std::string> TakeLogLines() {
  std::lock_guard lock(State().mutex);
  std::vector<std::string> out;
  // Swapping empties the pending list without copying its strings.
  out.swap(State().pending);
  return out;
}

void SetLogCapture(bool on) {
  std::lock_guard lock(State().mutex);
  State().capture = on;
  State().captureThread = std::this_thread::get_id();
  if (!on) State().pending.clear();
}

const std::deque<std::string>& LogHistory() {
  return State().history;
}

void ClearLogHistory() {
  std::lock_guard lock(State().mutex);
  State().history.clear();
  State().pending.clear();
}

}  // namespace engine
