#pragma once

#include <deque>
#include <string>
#include <string_view>
#include <vector>

namespace engine {

// The debug log: one line per message on stderr, and into a file when one is
// opened. Any thread may log. Every line is also kept in memory until someone takes it, so that
// state dumps and tests can read what the game reported.
void Log(std::string_view line);

// Like Log, but kept out of the lines taken for snapshots and of the history:
// for what differs from one run to the next by nature (a port picked at
// random, a temporary folder), so that equal runs give equal snapshots.
void LogDetail(std::string_view line);

// Opens (truncating) a file that receives every later line. Returns false and
// logs the reason when the file cannot be opened.
bool OpenLogFile(const std::string& path);
void CloseLogFile();

// Silences stderr (tests keep the in-memory copy).
void SetLogToStderr(bool on);

// Returns the lines logged since the previous call and forgets them. Lines
// are kept for this only while capture is on (the default); a long run that
// never takes them turns it off. Once SetLogCapture was called, only the
// lines of the thread that called it are kept for this.
std::vector<std::string> TakeLogLines();
void SetLogCapture(bool on);

// The most recent lines (up to a few thousand) since the process started or
// ClearLogHistory was called. Read it only while no other thread logs.
const std::deque<std::string>& LogHistory();
void ClearLogHistory();

}  // namespace engine
