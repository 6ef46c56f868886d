#include "safe_log.h"

#include <fmt/format.h>

#include <utility>

#include "platform/log.h"

namespace scored {

SafeLog::SafeLog(std::vector<std::string> secrets) {
  // Very short secrets would blank out ordinary words (and so point at
  // themselves); those are kept out of log lines by construction instead.
  for (std::string& s : secrets) {
    if (s.size() >= 8) secrets_.push_back(std::move(s));
  }
}

void SafeLog::Line(std::string_view line) {
  std::string text;
  for (char ch : line.substr(0, 1000)) {
    const auto byte = static_cast<unsigned char>(ch);
    if (byte >= 0x20 && byte < 0x7F) {
      text += ch;
    } else {
      text += fmt::format("%{:02X}", byte);
    }
  }
  for (const std::string& secret : secrets_) {
    for (size_t at = text.find(secret); at != std::string::npos; at = text.find(secret, at)) {
      text.replace(at, secret.size(), "REDACTED");
    }
  }
  std::lock_guard lock(mutex_);
  engine::Log(text);
}

}  // namespace scored
