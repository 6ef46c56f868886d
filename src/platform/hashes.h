#pragma once

#include <array>
#include <cstdint>
#include <string_view>

namespace engine::hashes {

// The page's digests: MD5 and SHA-256 from the crypto library's low-level
// digest functions, and HMAC-SHA256 (RFC 2104) built on them. The library's
// usual way to them (EVP and its providers, which HMAC() and even the
// one-shot MD5() go through) brings every cipher it has into the page, a
// quarter of the module, for two digests. The desktop game and the server
// keep the EVP way; the tests hold these to it.
std::array<uint8_t, 16> Md5(std::string_view bytes);
std::array<uint8_t, 32> Sha256(std::string_view bytes);
std::array<uint8_t, 32> HmacSha256(std::string_view key, std::string_view message);

}  // namespace engine::hashes
