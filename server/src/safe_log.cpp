/*
 * Turns each entry into one printable line with the secrets replaced and appends it to a
 * descriptor, while kinds that repeat too often are only counted. The mutex is not recursive, so
 * the public calls take it and the helpers they share run with it held. A held count comes out as
 * a summary when a later line of its kind finds the window over, when a flush reaches it, or when
 * the table of kinds is full.
 */
#include "safe_log.h"

#include <fcntl.h>
#include <fmt/format.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <utility>

namespace scored {

namespace {

constexpr size_t kMaxKinds = 4096;

int OpenAppend(const std::string& path) {
  return ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0640);
}

}  // namespace

SafeLog::SafeLog(std::vector<std::string> secrets, std::string path) : path_(std::move(path)) {
  // Very short secrets would blank out ordinary words (and so point at
  // themselves); those are kept out of log lines by construction instead.
  for (std::string& s : secrets) {
    if (s.size() >= 8) secrets_.push_back(std::move(s));
  }
  if (!path_.empty()) {
    fd_ = OpenAppend(path_);
    if (fd_ < 0) {
      throw std::runtime_error(
          fmt::format("cannot open the log file {}: {}", path_, std::strerror(errno)));
    }
  }
}

SafeLog::~SafeLog() {
  Flush(true);
  if (fd_ != 2) ::close(fd_);
}

void SafeLog::Write(std::string_view line) {
  std::string text;
  for (char ch : line.substr(0, 1000)) {
    const auto byte = static_cast<unsigned char>(ch);
    if (byte >= 0x20 && byte < 0x7F) {
      text += ch;
    } else {
      // A line feed becomes %0A, so one entry cannot pass for two; 1000 bytes can grow to 3000.
      text += fmt::format("%{:02X}", byte);
    }
  }
  for (const std::string& secret : secrets_) {
    for (size_t at = text.find(secret); at != std::string::npos; at = text.find(secret, at)) {
      text.replace(at, secret.size(), "REDACTED");
    }
  }
  text += '\n';
  // One write per line, so that lines from several processes sharing the
  // file do not interleave. A full disk loses lines, not the server.
  std::string_view rest = text;
  // A write may take only part of the line; the loop sends the rest.
  while (!rest.empty()) {
    const ssize_t n = ::write(fd_, rest.data(), rest.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    rest.remove_prefix(static_cast<size_t>(n));
  }
}

void SafeLog::Summary(std::string_view kind, const Kind& k) {
  if (k.held == 0) return;
  Write(fmt::format("({} more like \"{}\" in {} s)", k.held, kind, kWindow.count()));
}

void SafeLog::Line(std::string_view line, std::string_view kind) {
  std::lock_guard lock(mutex_);
  if (kind.empty()) {
    Write(line);
    return;
  }
  const auto now = Clock::now();
  auto found = kinds_.find(std::string(kind));
  if (found == kinds_.end()) {
    if (kinds_.size() >= kMaxKinds) {
      // Held counts are written before the table is emptied; afterwards every kind starts with a
      // full burst.
      for (const auto& [name, k] : kinds_) Summary(name, k);
      kinds_.clear();
    }
    found = kinds_.emplace(std::string(kind), Kind{now, 0, 0}).first;
  }
  Kind& k = found->second;
  // A window starts with its kind's first line: of 25 lines within 3 s, 20 are written and 5 held,
  // and the next line after 10 s first writes the summary of 5.
  if (now - k.windowStart >= kWindow) {
    Summary(found->first, k);
    k = Kind{now, 0, 0};
  }
  if (k.written < kBurst) {
    ++k.written;
    Write(line);
  } else {
    ++k.held;
  }
}

void SafeLog::Flush(bool all) {
  std::lock_guard lock(mutex_);
  const auto now = Clock::now();
  for (auto it = kinds_.begin(); it != kinds_.end();) {
    if (all || now - it->second.windowStart >= kWindow) {
      Summary(it->first, it->second);
      it = kinds_.erase(it);
    } else {
      ++it;
    }
  }
}

bool SafeLog::Reopen() {
  std::lock_guard lock(mutex_);
  if (path_.empty()) return true;
  // Opened before the old descriptor is closed, so a failure leaves logging as it was.
  const int fd = OpenAppend(path_);
  if (fd < 0) return false;
  ::close(fd_);
  fd_ = fd;
  return true;
}

}  // namespace scored
