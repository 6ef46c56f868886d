#include "platform/hashes.h"

// The digests' own init/update/final: OpenSSL 3 calls them deprecated, yet
// they are the only way to a digest that does not go through the providers.
#define OPENSSL_SUPPRESS_DEPRECATED
#include <openssl/md5.h>
#include <openssl/sha.h>

#include <string>

namespace engine::hashes {

std::array<uint8_t, 16> Md5(std::string_view bytes) {
  std::array<uint8_t, 16> d{};
  MD5_CTX c;
  MD5_Init(&c);
  MD5_Update(&c, bytes.data(), bytes.size());
  MD5_Final(d.data(), &c);
  return d;
}

std::array<uint8_t, 32> Sha256(std::string_view bytes) {
  std::array<uint8_t, 32> d{};
  SHA256_CTX c;
  SHA256_Init(&c);
  SHA256_Update(&c, bytes.data(), bytes.size());
  SHA256_Final(d.data(), &c);
  return d;
}

std::array<uint8_t, 32> HmacSha256(std::string_view key, std::string_view message) {
  constexpr size_t kBlock = 64;
  std::string k(key);
  if (k.size() > kBlock) {
    const std::array<uint8_t, 32> h = Sha256(k);
    k.assign(h.begin(), h.end());
  }
  k.resize(kBlock, '\0');
  std::string inner(kBlock, '\0'), outer(kBlock, '\0');
  for (size_t i = 0; i < kBlock; ++i) {
    inner[i] = static_cast<char>(k[i] ^ 0x36);
    outer[i] = static_cast<char>(k[i] ^ 0x5c);
  }
  inner.append(message);
  const std::array<uint8_t, 32> innerDigest = Sha256(inner);
  outer.append(innerDigest.begin(), innerDigest.end());
  return Sha256(outer);
}

}  // namespace engine::hashes
