#pragma once

#include <array>
#include <cstdint>
#include <string_view>

namespace engine::hashes {

// MD5 (RFC 1321), SHA-256 (FIPS 180-4) and HMAC-SHA256 (RFC 2104) written
// out, for the browser build: the crypto library's way to them (its
// providers) brings every cipher it has into the page, a quarter of the
// module, for two digests. The desktop game and the server use the crypto
// library; the tests hold these to it.
std::array<uint8_t, 16> Md5(std::string_view bytes);
std::array<uint8_t, 32> Sha256(std::string_view bytes);
std::array<uint8_t, 32> HmacSha256(std::string_view key, std::string_view message);

}  // namespace engine::hashes
