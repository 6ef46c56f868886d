#pragma once

#include <chrono>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>

namespace scored {

// Counts what each client address did recently, in memory only: a bucket
// of `burst` tokens per address that refills at `perMinute`. Forgets
// addresses whose bucket is full again when the table grows large, so a
// flood from many addresses costs a bounded amount of memory.
class RateLimiter {
 public:
  using Clock = std::chrono::steady_clock;

  // perMinute 0: no limit.
  RateLimiter(int perMinute, int burst);

  // 0 when `key` may go ahead (and a token is spent); otherwise the whole
  // seconds until it may (at least 1).
  unsigned Take(std::string_view key, Clock::time_point now = Clock::now());

 private:
  struct Bucket {
    double tokens = 0;
    Clock::time_point at;
  };

  static constexpr size_t kMaxAddresses = 65536;

  void Forget(Clock::time_point now);

  double perSecond_;
  double burst_;
  std::mutex mutex_;
  std::unordered_map<std::string, Bucket> buckets_;
};

}  // namespace scored
