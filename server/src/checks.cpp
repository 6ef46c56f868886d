#include "checks.h"

#include <openssl/crypto.h>
#include <utf8proc.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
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

std::optional<std::string> BoardName(std::string_view name) {
  constexpr size_t kMaxCharacters = 32;
  // Far more than 32 characters can take; spares the library a long input.
  if (name.empty() || name.size() > kMaxCharacters * 4 * 4) return std::nullopt;
  // Composing first, so that the checks and the length see what is stored
  // (an "e" and a combining acute become one "é").
  utf8proc_uint8_t* composed = nullptr;
  const utf8proc_ssize_t length = utf8proc_map(
      reinterpret_cast<const utf8proc_uint8_t*>(name.data()),
      static_cast<utf8proc_ssize_t>(name.size()), &composed,
      static_cast<utf8proc_option_t>(UTF8PROC_STABLE | UTF8PROC_COMPOSE | UTF8PROC_REJECTNA));
  if (length < 0) return std::nullopt;  // invalid UTF-8 or unassigned characters
  std::unique_ptr<utf8proc_uint8_t, decltype(&std::free)> owner(composed, &std::free);
  std::string out(reinterpret_cast<const char*>(composed), static_cast<size_t>(length));

  if (out.empty() || out.front() == ' ' || out.back() == ' ') return std::nullopt;
  size_t count = 0;
  bool afterBase = false;  // whether a combining mark here has a base to sit on
  for (utf8proc_ssize_t i = 0; i < length;) {
    utf8proc_int32_t cp = 0;
    const utf8proc_ssize_t n = utf8proc_iterate(composed + i, length - i, &cp);
    if (n <= 0) return std::nullopt;
    i += n;
    if (++count > kMaxCharacters || cp == '|') return std::nullopt;
    switch (utf8proc_category(cp)) {
      case UTF8PROC_CATEGORY_CN:
      case UTF8PROC_CATEGORY_CC:
      case UTF8PROC_CATEGORY_CF:
      case UTF8PROC_CATEGORY_CS:
      case UTF8PROC_CATEGORY_CO:
      case UTF8PROC_CATEGORY_ZL:
      case UTF8PROC_CATEGORY_ZP:
        return std::nullopt;
      case UTF8PROC_CATEGORY_ZS:
        if (cp != ' ') return std::nullopt;
        afterBase = false;
        break;
      case UTF8PROC_CATEGORY_MN:
      case UTF8PROC_CATEGORY_MC:
      case UTF8PROC_CATEGORY_ME:
        if (!afterBase) return std::nullopt;
        break;
      default:
        afterBase = true;
        break;
    }
  }
  return out;
}

std::optional<int32_t> ParseScore(std::string_view text) {
  // A score in an address has no '+' and no white space.
  if (!engine::text::IsPlainInteger(text)) return std::nullopt;
  return engine::text::ParseInt32(text);
}

int32_t BestClaim(std::string_view nameThenScore) {
  int32_t best = INT32_MIN;
  for (size_t cut = 1; cut < nameThenScore.size(); ++cut) {
    if (!IsTableName(nameThenScore.substr(0, cut))) break;
    if (std::optional<int32_t> score = ParseScore(nameThenScore.substr(cut))) {
      best = std::max(best, *score);
    }
  }
  return best;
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
