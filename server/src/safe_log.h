#pragma once

#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace scored {

// The server's log: lines go to engine::Log (stderr) one at a time, from any
// thread. As a last guard, literal occurrences of the given secrets are
// replaced before a line is written, for text the server does not shape
// itself (the HTTP library's own messages quote request paths).
class SafeLog {
 public:
  explicit SafeLog(std::vector<std::string> secrets = {});

  void Line(std::string_view line);

 private:
  std::mutex mutex_;
  std::vector<std::string> secrets_;
};

}  // namespace scored
