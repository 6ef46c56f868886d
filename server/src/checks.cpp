#include "checks.h"

#include <openssl/crypto.h>

#include <memory>

#include "platform/digest.h"
#include "platform/text.h"

namespace scored {

bool SecretEquals(std::string_view given, std::string_view expected) {
  // The lengths of our codes are no secret (they are fixed by their format);
  // only the content is compared in constant time.
  if (given.size() != expected.size() || expected.empty()) return false;
  return CRYPTO_memcmp(given.data(), expected.data(), expected.size()) == 0;
}

bool IsLowerHexDigest(std::string_view text) {
  if (text.size() != 32) return false;
  for (char ch : text) {
    if (!((ch >= '0' && ch <= '9') || (ch >= 'a' && ch <= 'f'))) return false;
  }
  return true;
}

bool IsTableName(std::string_view name) {
  return !name.empty() && name.size() <= 10 && engine::IsAsciiAlphanumeric(name);
}

namespace {

// Decodes one UTF-8 sequence at text[i], advancing i; rejects overlong forms,
// surrogates and anything past U+10FFFF.
std::optional<char32_t> NextCodePoint(std::string_view text, size_t& i) {
  const auto lead = static_cast<unsigned char>(text[i]);
  size_t extra = 0;
  char32_t cp = 0;
  char32_t min = 0;
  if (lead < 0x80) {
    ++i;
    return lead;
  } else if ((lead & 0xE0) == 0xC0) {
    extra = 1, cp = lead & 0x1F, min = 0x80;
  } else if ((lead & 0xF0) == 0xE0) {
    extra = 2, cp = lead & 0x0F, min = 0x800;
  } else if ((lead & 0xF8) == 0xF0) {
    extra = 3, cp = lead & 0x07, min = 0x10000;
  } else {
    return std::nullopt;
  }
  if (text.size() - i <= extra) return std::nullopt;
  for (size_t k = 1; k <= extra; ++k) {
    const auto next = static_cast<unsigned char>(text[i + k]);
    if ((next & 0xC0) != 0x80) return std::nullopt;
    cp = (cp << 6) | (next & 0x3F);
  }
  if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return std::nullopt;
  i += extra + 1;
  return cp;
}

bool IsInvisibleOrControl(char32_t cp) {
  return cp < 0x20 || (cp >= 0x7F && cp <= 0x9F) ||  // C0, DEL, C1
         (cp >= 0x200B && cp <= 0x200F) ||           // zero-width, direction marks
         (cp >= 0x2028 && cp <= 0x202E) ||           // line breaks, bidi embeddings
         (cp >= 0x2060 && cp <= 0x206F) ||           // word joiner, bidi isolates
         cp == 0xFEFF || cp == 0xFFFE || cp == 0xFFFF;
}

}  // namespace

bool IsBoardName(std::string_view name) {
  if (name.empty() || name.front() == ' ' || name.back() == ' ') return false;
  size_t count = 0;
  for (size_t i = 0; i < name.size();) {
    std::optional<char32_t> cp = NextCodePoint(name, i);
    if (!cp || IsInvisibleOrControl(*cp) || *cp == U'|') return false;
    if (++count > 32) return false;
  }
  return true;
}

std::optional<int32_t> ParseScore(std::string_view text) {
  // A score in an address has no '+' and no white space.
  if (!engine::text::IsPlainInteger(text)) return std::nullopt;
  return engine::text::ParseInt32(text);
}

std::optional<std::string> PercentDecode(std::string_view text, bool plusIsSpace) {
  auto hexValue = [](char ch) -> int {
    if (ch >= '0' && ch <= '9') return ch - '0';
    if (ch >= 'a' && ch <= 'f') return ch - 'a' + 10;
    if (ch >= 'A' && ch <= 'F') return ch - 'A' + 10;
    return -1;
  };
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    char ch = text[i];
    if (ch == '%') {
      if (text.size() - i < 3) return std::nullopt;
      int hi = hexValue(text[i + 1]);
      int lo = hexValue(text[i + 2]);
      if (hi < 0 || lo < 0) return std::nullopt;
      out += static_cast<char>(hi * 16 + lo);
      i += 2;
    } else if (ch == '+' && plusIsSpace) {
      out += ' ';
    } else {
      out += ch;
    }
  }
  return out;
}

}  // namespace scored
