#include "rate_limit.h"

#include <algorithm>
#include <cmath>

namespace scored {

RateLimiter::RateLimiter(int perMinute, int burst)
    : perSecond_(perMinute / 60.0), burst_(std::max(burst, 1)) {}

unsigned RateLimiter::Take(std::string_view key, Clock::time_point now) {
  if (perSecond_ <= 0) return 0;
  std::lock_guard lock(mutex_);
  auto found = buckets_.find(std::string(key));
  if (found == buckets_.end()) {
    if (buckets_.size() >= kMaxAddresses) Forget(now);
    found = buckets_.emplace(std::string(key), Bucket{burst_, now}).first;
  }
  Bucket& b = found->second;
  const double elapsed = std::chrono::duration<double>(now - b.at).count();
  b.tokens = std::min(burst_, b.tokens + std::max(elapsed, 0.0) * perSecond_);
  b.at = now;
  if (b.tokens >= 1) {
    b.tokens -= 1;
    return 0;
  }
  return static_cast<unsigned>(std::max(1.0, std::ceil((1 - b.tokens) / perSecond_)));
}

void RateLimiter::Forget(Clock::time_point now) {
  // An address whose bucket has filled up again is as good as new.
  std::erase_if(buckets_, [&](const auto& entry) {
    const double elapsed = std::chrono::duration<double>(now - entry.second.at).count();
    return entry.second.tokens + elapsed * perSecond_ >= burst_;
  });
  // Still full: every address is busy at once; start afresh rather than grow.
  if (buckets_.size() >= kMaxAddresses) buckets_.clear();
}

}  // namespace scored
