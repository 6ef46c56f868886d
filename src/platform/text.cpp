/*
 * Decodes, splits, parses and cleans text held as UTF-8 bytes. NextCodePoint is the one decoder:
 * counting, finding the last character, quoting, filtering and validating loop over it, and it
 * moves on by at least one byte per call, so those loops end on broken input too. Trimming and
 * splitting work on bytes and return views into the caller's text, which has to outlive them.
 */
#include "platform/text.h"

#include <utf8proc.h>

#include <cstdlib>

namespace engine::text {

namespace {

bool IsControl(int32_t cp) {
  return utf8proc_category(cp) == UTF8PROC_CATEGORY_CC;
}

// Characters that draw nothing yet change what is around them: formatting
// characters (zero-width marks, direction overrides, tags, the byte-order
// mark), line and paragraph separators, and whatever Unicode calls default
// ignorable (variation selectors, the grapheme joiner); unassigned ones too.
bool IsInvisible(int32_t cp) {
  switch (utf8proc_category(cp)) {
    case UTF8PROC_CATEGORY_CF:
    case UTF8PROC_CATEGORY_ZL:
    case UTF8PROC_CATEGORY_ZP:
    case UTF8PROC_CATEGORY_CS:
    case UTF8PROC_CATEGORY_CN:
      return true;
    default:
      return utf8proc_get_property(cp)->ignorable;
  }
}

}  // namespace

int32_t NextCodePoint(std::string_view text, size_t& i) {
  utf8proc_int32_t cp = -1;
  const utf8proc_ssize_t n =
      utf8proc_iterate(reinterpret_cast<const utf8proc_uint8_t*>(text.data() + i),
                       static_cast<utf8proc_ssize_t>(text.size() - i), &cp);
  if (n <= 0 || cp < 0) {
    ++i;
    return -1;
  }
  i += static_cast<size_t>(n);
  return cp;
}

size_t CodePointCount(std::string_view text) {
  size_t count = 0;
  for (size_t i = 0; i < text.size(); ++count) NextCodePoint(text, i);
  return count;
}

size_t LastCodePointStart(std::string_view text) {
  size_t last = 0;
  // Walks from the front, so the result agrees with NextCodePoint on broken bytes as well. "aé"
  // gives 1, although it is three bytes long.
  for (size_t i = 0; i < text.size();) {
    last = i;
    NextCodePoint(text, i);
  }
  return last;
}

std::string Composed(std::string_view text) {
  utf8proc_uint8_t* composed = nullptr;
  // The length is passed and no null-terminated option is set, so a zero byte inside the text does
  // not end it.
  const utf8proc_ssize_t length =
      utf8proc_map(reinterpret_cast<const utf8proc_uint8_t*>(text.data()),
                   static_cast<utf8proc_ssize_t>(text.size()), &composed,
                   static_cast<utf8proc_option_t>(UTF8PROC_STABLE | UTF8PROC_COMPOSE));
  if (length < 0) return std::string(text);
  std::string out(reinterpret_cast<const char*>(composed), static_cast<size_t>(length));
  // utf8proc_map allocates its result with malloc and leaves freeing it to the caller.
  std::free(composed);
  return out;
}

bool IsShowable(int32_t cp) {
  return cp >= 0 && !IsControl(cp) && !IsInvisible(cp);
}

bool IsSpace(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

std::string_view Trim(std::string_view s) {
  size_t b = 0;
  size_t e = s.size();
  while (b < e && IsSpace(s[b])) ++b;
  while (e > b && IsSpace(s[e - 1])) --e;
  return s.substr(b, e - b);
}

std::vector<std::string_view> SplitLines(std::string_view text) {
  std::vector<std::string_view> lines;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    lines.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  return lines;
}

std::vector<std::string_view> SplitAny(std::string_view text, std::string_view separators) {
  std::vector<std::string_view> pieces;
  size_t start = 0;
  // The index runs one past the last byte, so that the end closes the final piece as a separator
  // would. "a,,b" split at "," gives "a" and "b".
  for (size_t i = 0; i <= text.size(); ++i) {
    if (i < text.size() && separators.find(text[i]) == std::string_view::npos) continue;
    if (i > start) pieces.push_back(text.substr(start, i - start));
    start = i + 1;
  }
  return pieces;
}

std::optional<int32_t> ParseInt32(std::string_view text) {
  std::string_view t = Trim(text);
  bool negative = false;
  if (!t.empty() && (t[0] == '+' || t[0] == '-')) {
    negative = t[0] == '-';
    t.remove_prefix(1);
  }
  if (t.empty()) return std::nullopt;
  // One past the largest magnitude, so that the most negative value fits.
  constexpr int64_t kLimit = int64_t{1} << 31;
  int64_t value = 0;
  for (char c : t) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + (c - '0');
    // Tested after each digit, so value is at most 2^31 before the next multiplication and cannot
    // overflow 64 bits, however many digits follow.
    if (value > kLimit) return std::nullopt;
  }
  if (negative) value = -value;
  // The loop lets 2147483648 through for both signs; here it is refused as a positive number and
  // kept as a negative one.
  if (value < -kLimit || value > kLimit - 1) return std::nullopt;
  return static_cast<int32_t>(value);
}

bool IsPlainInteger(std::string_view text) {
  if (!text.empty() && text.front() == '-') text.remove_prefix(1);
  if (text.empty()) return false;
  for (char c : text)
    if (c < '0' || c > '9') return false;
  return true;
}

std::string Quoted(std::string_view text, size_t maxBytes) {
  std::string out;
  size_t i = 0;
  while (i < text.size()) {
    // Tested before a character is read: one that starts inside the limit is written whole, and
    // escapes make the output longer than the bytes they stand for.
    if (i >= maxBytes) {
      out += "...";
      break;
    }
    const size_t start = i;
    const int32_t cp = NextCodePoint(text, i);
    if (cp == '\n') {
      out += "\\n";
    } else if (cp == '\r') {
      out += "\\r";
    } else if (cp == '\t') {
      out += "\\t";
    } else if (cp == '\\') {
      out += "\\\\";
    } else if (cp < 0 || IsControl(cp) || IsInvisible(cp)) {
      static constexpr char kHex[] = "0123456789ABCDEF";
      // Escapes the bytes and not the code point, so U+200B comes out as \xE2\x80\x8B.
      for (size_t k = start; k < i; ++k) {
        const auto b = static_cast<unsigned char>(text[k]);
        out += "\\x";
        out += kHex[b >> 4];
        out += kHex[b & 0x0F];
      }
    } else {
      out.append(text.substr(start, i - start));
    }
  }
  return out;
}

std::string Showable(std::string_view text, size_t maxChars) {
  std::string out;
  size_t chars = 0;
  size_t i = 0;
  while (i < text.size() && chars < maxChars) {
    const size_t start = i;
    const int32_t cp = NextCodePoint(text, i);
    // What is left out does not count toward maxChars.
    if (cp < 0 || IsControl(cp) || IsInvisible(cp)) continue;
    out.append(text.substr(start, i - start));
    ++chars;
  }
  return out;
}

bool IsUtf8(std::string_view text) {
  size_t i = 0;
  while (i < text.size())
    if (NextCodePoint(text, i) < 0) return false;
  return true;
}

}  // namespace engine::text
