#include "platform/log.h"

#include <cstdio>

namespace engine {
namespace {

struct LogState {
  std::FILE* file = nullptr;
  bool toStderr = true;
  bool capture = true;
  std::vector<std::string> pending;
  std::deque<std::string> history;
};

LogState& State() {
  static LogState state;
  return state;
}

}  // namespace

void Log(std::string_view line) {
  LogState& s = State();
  if (s.toStderr) {
    std::fprintf(stderr, "%.*s\n", static_cast<int>(line.size()), line.data());
  }
  if (s.file != nullptr) {
    std::fprintf(s.file, "%.*s\n", static_cast<int>(line.size()), line.data());
    std::fflush(s.file);
  }
  if (s.capture) s.pending.emplace_back(line);
  constexpr size_t kHistoryLimit = 4096;
  if (s.history.size() >= kHistoryLimit) s.history.pop_front();
  s.history.emplace_back(line);
}

bool OpenLogFile(const std::string& path) {
  CloseLogFile();
  State().file = std::fopen(path.c_str(), "w");
  if (State().file == nullptr) {
    Log("Cannot open log file " + path);
    return false;
  }
  return true;
}

void CloseLogFile() {
  if (State().file != nullptr) {
    std::fclose(State().file);
    State().file = nullptr;
  }
}

void SetLogToStderr(bool on) {
  State().toStderr = on;
}

std::vector<std::string> TakeLogLines() {
  std::vector<std::string> out;
  out.swap(State().pending);
  return out;
}

void SetLogCapture(bool on) {
  State().capture = on;
  if (!on) State().pending.clear();
}

const std::deque<std::string>& LogHistory() {
  return State().history;
}

void ClearLogHistory() {
  State().history.clear();
  State().pending.clear();
}

}  // namespace engine
