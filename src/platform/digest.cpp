/*
 * Turns bytes into lower-case hex digests, lays out the text a score proof is signed over, and
 * compares digests. The two digest functions have one body for Emscripten and one for OpenSSL;
 * both send the raw bytes through Hex, so callers see the same format on either platform.
 * ScoreProofMessage does no hashing itself, and no state is kept between calls.
 */
#include "platform/digest.h"

#ifdef __EMSCRIPTEN__
#include "platform/hashes.h"
#else
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>

#include <climits>
#include <memory>
#endif

namespace engine {

namespace {

std::string Hex(const unsigned char* bytes, unsigned int length) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  out.reserve(2 * length);
  for (unsigned int i = 0; i < length; ++i) {
    // High half first: byte 0x3A becomes "3a".
    out += kHex[bytes[i] >> 4];
    out += kHex[bytes[i] & 0x0F];
  }
  return out;
}

}  // namespace

#ifdef __EMSCRIPTEN__
// See platform/hashes.h for why a page has digests of its own.
std::string Md5Hex(std::string_view utf8) {
  const std::array<uint8_t, 16> d = hashes::Md5(utf8);
  return Hex(d.data(), static_cast<unsigned int>(d.size()));
}

std::string HmacSha256Hex(std::string_view key, std::string_view message) {
  const std::array<uint8_t, 32> d = hashes::HmacSha256(key, message);
  return Hex(d.data(), static_cast<unsigned int>(d.size()));
}
#else
std::string Md5Hex(std::string_view utf8) {
  std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> ctx(EVP_MD_CTX_new(), &EVP_MD_CTX_free);
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  if (!ctx || EVP_DigestInit_ex(ctx.get(), EVP_md5(), nullptr) != 1 ||
      EVP_DigestUpdate(ctx.get(), utf8.data(), utf8.size()) != 1 ||
      EVP_DigestFinal_ex(ctx.get(), digest, &length) != 1) {
    return {};
  }
  return Hex(digest, length);
}

std::string HmacSha256Hex(std::string_view key, std::string_view message) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  // HMAC takes the key length as an int, so a longer key would be cut to a wrong length by the
  // cast; it gives an empty result, as a failed call does.
  if (key.size() > INT_MAX || HMAC(EVP_sha256(), key.data(), static_cast<int>(key.size()),
                                   reinterpret_cast<const unsigned char*>(message.data()),
                                   message.size(), digest, &length) == nullptr)
    return {};
  return Hex(digest, length);
}
#endif

std::string ScoreProofMessage(std::string_view nonce, std::string_view name, std::string_view score,
                              std::string_view replay) {
  std::string m = "nibbo-score 2\n";
  // The 3 counts the line breaks added below; the tag's own is already in m.size().
  m.reserve(m.size() + nonce.size() + name.size() + score.size() + replay.size() + 3);
  m.append(nonce);
  m += '\n';
  m.append(name);
  m += '\n';
  m.append(score);
  m += '\n';
  // The replay comes last, so line breaks inside it cannot shift the fields before it.
  m.append(replay);
  return m;
}

bool SameDigest(std::string_view a, std::string_view b) {
#ifdef __EMSCRIPTEN__
  if (a.size() != b.size()) return false;
  // Every byte is looked at, wherever the first difference is.
  unsigned differ = 0;
  for (size_t i = 0; i < a.size(); ++i)
    differ |= static_cast<unsigned char>(a[i]) ^ static_cast<unsigned char>(b[i]);
  return differ == 0;
#else
  // Sizes are compared first because CRYPTO_memcmp reads a.size() bytes from both.
  return a.size() == b.size() && CRYPTO_memcmp(a.data(), b.data(), a.size()) == 0;
#endif
}

bool IsAsciiAlphanumeric(std::string_view text) {
  for (char ch : text) {
    bool alnum = (ch >= 'A' && ch <= 'Z') || (ch >= 'a' && ch <= 'z') || (ch >= '0' && ch <= '9');
    if (!alnum) return false;
  }
  return true;
}

}  // namespace engine
