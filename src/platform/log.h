#pragma once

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

// Returns the lines logged since the previous call and forgets them.
std::vector<std::string> TakeLogLines();

// Every line logged since the process started or ClearLogHistory was called.
const std::vector<std::string>& LogHistory();
void ClearLogHistory();

}  // namespace engine
