#pragma once

#include <string>
#include <string_view>

namespace engine {

// The MD5 digest of the bytes of `utf8` as 32 lower-case hex digits. The
// bytes are hashed as they are, so the text must already be UTF-8 for the
// digest to match one made elsewhere. Empty only if the crypto library
// refuses MD5 (a FIPS-only build).
std::string Md5Hex(std::string_view utf8);

// HMAC-SHA256 of `message` under `key`, as 64 lower-case hex digits.
std::string HmacSha256Hex(std::string_view key, std::string_view message);

// What a score proven by its replay is signed over: the nonce the server
// handed out, the name, the claimed score and the replay text, each on its
// own line (a name holds no line break), after a tag that names the scheme.
// The score is signed as the text sent, digit for digit.
std::string ScoreProofMessage(std::string_view nonce, std::string_view name, std::string_view score,
                              std::string_view replay);

// Compares two digests in time that does not depend on where they differ.
bool SameDigest(std::string_view a, std::string_view b);

// True when every byte is an ASCII letter or digit (the empty string
// included). Judged byte by byte, independent of the locale, so that
// multi-byte UTF-8 letters never pass.
bool IsAsciiAlphanumeric(std::string_view text);

}  // namespace engine
