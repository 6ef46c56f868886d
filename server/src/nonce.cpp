/*
 * Issues random one-time numbers and accepts each at most once before it expires. The map
 * `expires_` decides what is valid; `order_` and `byClient_` index the same nonces by age and by
 * client so that the oldest can be dropped. Issue() and Consume() take the mutex, clear out
 * expired entries and then do their work. Erase() updates the map and the client's list but leaves
 * the place in `order_`, which is recognised as stale later.
 */
#include "nonce.h"

#include <openssl/rand.h>

namespace scored {

// Limits of 0 are raised to 1, so a nonce just issued always has room.
NonceStore::NonceStore(size_t cap, Clock::duration lifetime, size_t perClient)
    : cap_(cap < 1 ? 1 : cap), lifetime_(lifetime), perClient_(perClient < 1 ? 1 : perClient) {}

std::string NonceStore::Fresh() {
  unsigned char bytes[16];
  // On failure the empty string goes back to the caller, and Issue() then stores nothing.
  if (RAND_bytes(bytes, sizeof bytes) != 1) return {};
  static constexpr char kHex[] = "0123456789abcdef";
  std::string nonce;
  nonce.reserve(32);
  for (unsigned char b : bytes) {
    // High half first: the byte 0x3f becomes "3f", and 16 bytes make 32 digits.
    nonce += kHex[b >> 4];
    nonce += kHex[b & 15];
  }
  return nonce;
}

std::string NonceStore::Issue(std::string_view client, Clock::time_point now) {
  std::string nonce = Fresh();
  if (nonce.empty()) return nonce;
  std::lock_guard lock(mutex_);
  DropExpired(now);
  const std::string who(client);
  // Looked up again each round because Erase() removes the client's list when it becomes empty,
  // which would invalidate `own`.
  for (auto own = byClient_.find(who); own != byClient_.end() && own->second.size() >= perClient_;
       own = byClient_.find(who)) {
    const auto found = expires_.find(own->second.front());
    if (found != expires_.end()) {
      Erase(found);
    } else {
      own->second.pop_front();
    }
  }
  while (expires_.size() >= cap_ && !order_.empty()) {
    const auto found = expires_.find(order_.front().first);
    // A stale place matches no live entry and is just popped.
    if (found != expires_.end() && found->second.expiry == order_.front().second) Erase(found);
    order_.pop_front();
  }
  // Consumed nonces leave their places behind; past twice the cap the
  // queue is rebuilt from the live ones, so it stays bounded too.
  if (order_.size() >= 2 * cap_) {
    std::erase_if(order_, [&](const auto& entry) {
      const auto found = expires_.find(entry.first);
      return found == expires_.end() || found->second.expiry != entry.second;
    });
  }
  expires_[nonce] = Entry{now + lifetime_, who};
  order_.emplace_back(nonce, now + lifetime_);
  byClient_[who].push_back(nonce);
  return nonce;
}

void NonceStore::Erase(Entries::iterator found) {
  if (found == expires_.end()) return;
  const auto list = byClient_.find(found->second.client);
  if (list != byClient_.end()) {
    // Done before the map entry goes, since `found` supplies both the client and the nonce.
    std::erase(list->second, found->first);
    if (list->second.empty()) byClient_.erase(list);
  }
  expires_.erase(found);
}

// Lookup and removal share one lock, so two threads with the same nonce cannot both get true.
bool NonceStore::Consume(std::string_view nonce, Clock::time_point now) {
  std::lock_guard lock(mutex_);
  DropExpired(now);
  const auto found = expires_.find(std::string(nonce));
  if (found == expires_.end()) return false;
  const bool fresh = found->second.expiry > now;
  Erase(found);
  return fresh;
}

size_t NonceStore::Outstanding() const {
  std::lock_guard lock(mutex_);
  return expires_.size();
}

void NonceStore::DropExpired(Clock::time_point now) {
  // Consumed nonces leave their place in `order_` behind; an entry counts
  // only while the map still holds that nonce with that expiry.
  while (!order_.empty()) {
    // These refer into the front of `order_`; Erase() does not touch that queue, so they hold
    // until pop_front().
    const auto& [nonce, expiry] = order_.front();
    const auto found = expires_.find(nonce);
    const bool live = found != expires_.end() && found->second.expiry == expiry;
    if (live && expiry > now) break;
    if (live) Erase(found);
    order_.pop_front();
  }
}

}  // namespace scored
