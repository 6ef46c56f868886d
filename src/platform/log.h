#pragma once

#include <deque>
#include <string>
#include <string_view>
#include <vector>

namespace engine {

// The debug log: one line per message on stderr, and into a file when one is
// opened. Every line is also kept in memory until someone takes it, so that
// state dumps and tests can read what the game reported.
void Log(std::string_view line);

// Opens (truncating) a file that receives every later line. Returns false and
// logs the reason when the file cannot be opened.
bool OpenLogFile(const std::string& path);
void CloseLogFile();

// Silences stderr (tests keep the in-memory copy).
void SetLogToStderr(bool on);

// Returns the lines logged since the previous call and forgets them. Lines
// are kept for this only while capture is on (the default); a long run that
// never takes them turns it off.
std::vector<std::string> TakeLogLines();
void SetLogCapture(bool on);

// The most recent lines (up to a few thousand) since the process started or
// ClearLogHistory was called.
const std::deque<std::string>& LogHistory();
void ClearLogHistory();

}  // namespace engine
