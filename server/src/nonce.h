#pragma once

#include <chrono>
#include <cstddef>
#include <deque>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>

namespace scored {

// The numbers handed out for signed submissions, each good for one
// submission within its lifetime, so that a captured request cannot be
// sent again. Held in this process's memory only, at most `cap` at once
// (the oldest go first) and at most `perClient` of one client address's (its
// own oldest go first), so that a flood from many addresses drops honest
// nonces only once it has a cap's worth of addresses. Safe to share between
// threads.
class NonceStore {
 public:
  using Clock = std::chrono::steady_clock;
  static constexpr std::chrono::seconds kLifetime{600};
  static constexpr size_t kCap = 10000;
  static constexpr size_t kPerClient = 4;

  explicit NonceStore(size_t cap = kCap, Clock::duration lifetime = kLifetime,
                      size_t perClient = kPerClient);

  // A fresh nonce for `client` (its address): 32 lower-case hex digits from
  // the system's random source. Empty when that fails.
  std::string Issue(std::string_view client) { return Issue(client, Clock::now()); }
  // A nonce that is kept elsewhere (a shared database).
  static std::string Fresh();
  std::string Issue(std::string_view client, Clock::time_point now);
  std::string Issue(Clock::time_point now) { return Issue({}, now); }
  // True exactly once for a nonce issued here and not yet expired; it is
  // gone afterwards, whatever the caller makes of the submission.
  bool Consume(std::string_view nonce) { return Consume(nonce, Clock::now()); }
  bool Consume(std::string_view nonce, Clock::time_point now);
  size_t Outstanding() const;

 private:
  struct Entry {
    Clock::time_point expiry;
    std::string client;
  };
  using Entries = std::unordered_map<std::string, Entry>;

  // With mutex_ held.
  void DropExpired(Clock::time_point now);
  void Erase(Entries::iterator found);

  size_t cap_;
  Clock::duration lifetime_;
  size_t perClient_;
  mutable std::mutex mutex_;
  Entries expires_;
  // Each client's outstanding nonces, oldest first (a few each).
  std::unordered_map<std::string, std::deque<std::string>> byClient_;
  // In the order issued, for dropping the oldest; consumed ones are
  // skipped when they come up.
  std::deque<std::pair<std::string, Clock::time_point>> order_;
};

}  // namespace scored
