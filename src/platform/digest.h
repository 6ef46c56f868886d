#pragma once

#include <string>
#include <string_view>

namespace engine {

// The MD5 digest of the bytes of `utf8` as 32 lower-case hex digits. The
// bytes are hashed as they are, so the text must already be UTF-8 for the
// digest to match one made elsewhere. Empty only if the crypto library
// refuses MD5 (a FIPS-only build).
std::string Md5Hex(std::string_view utf8);

// True when every byte is an ASCII letter or digit (the empty string
// included). Judged byte by byte, independent of the locale, so that
// multi-byte UTF-8 letters never pass.
bool IsAsciiAlphanumeric(std::string_view text);

}  // namespace engine
