#pragma once

#include <chrono>
#include <cstddef>
#include <deque>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>

namespace scored {

// The numbers handed out for signed submissions, each good for one
// submission within its lifetime, so that a captured request cannot be
// sent again. Held in this process's memory only, at most `cap` at once
// (the oldest go first). Safe to share between threads.
class NonceStore {
 public:
  using Clock = std::chrono::steady_clock;
  static constexpr std::chrono::seconds kLifetime{600};
  static constexpr size_t kCap = 10000;

  explicit NonceStore(size_t cap = kCap, Clock::duration lifetime = kLifetime);

  // A fresh nonce: 32 lower-case hex digits from the system's random
  // source. Empty when that fails.
  std::string Issue() { return Issue(Clock::now()); }
  // A nonce that is kept elsewhere (a shared database).
  static std::string Fresh();
  std::string Issue(Clock::time_point now);
  // True exactly once for a nonce issued here and not yet expired; it is
  // gone afterwards, whatever the caller makes of the submission.
  bool Consume(std::string_view nonce) { return Consume(nonce, Clock::now()); }
  bool Consume(std::string_view nonce, Clock::time_point now);
  size_t Outstanding() const;

 private:
  void DropExpired(Clock::time_point now);  // with mutex_ held

  size_t cap_;
  Clock::duration lifetime_;
  mutable std::mutex mutex_;
  std::unordered_map<std::string, Clock::time_point> expires_;
  // In the order issued, for dropping the oldest; consumed ones are
  // skipped when they come up.
  std::deque<std::pair<std::string, Clock::time_point>> order_;
};

}  // namespace scored
