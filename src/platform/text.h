#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// The one text toolkit: every reader of lines, fields and numbers (routes,
// the tile map, server replies, the settings file, input scripts, the score
// server's checks) splits and parses the same way.
namespace engine::text {

// Space, tab, line feed, vertical tab, form feed, carriage return.
bool IsSpace(char c);

// `s` without white space at either end.
std::string_view Trim(std::string_view s);

// The lines of a text, split at line feeds: a final line feed starts no
// further line, an empty text has none, and empty lines in between are kept.
// A carriage return before a line feed stays on its line.
std::vector<std::string_view> SplitLines(std::string_view text);

// The pieces between any of the `separators`, empty pieces dropped.
std::vector<std::string_view> SplitAny(std::string_view text, std::string_view separators);

// A 32-bit decimal integer: optional white space around it, an optional
// sign, at least one digit, nothing else, and in range. Nothing otherwise.
std::optional<int32_t> ParseInt32(std::string_view text);

// Whether `text` is a whole number exactly as we write one: an optional '-'
// and digits, no '+', no white space. Our own files and addresses insist on
// that form before ParseInt32 reads the value.
bool IsPlainInteger(std::string_view text);

// `text` made safe to quote in one line of a message: at most `maxBytes` of
// it (then "..."), with controls, '\\' and bytes that are not UTF-8 written
// as escapes (\n, \t, \xFF).
std::string Quoted(std::string_view text, size_t maxBytes = 60);

// What of `text` can be shown: at most `maxChars` characters of it, with
// bytes that are not UTF-8, controls and invisible formatting characters
// (zero-width marks, direction overrides, tags, the byte-order mark) left out.
std::string Showable(std::string_view text, size_t maxChars);

// Whether `text` is valid UTF-8 (shortest forms, no surrogates).
bool IsUtf8(std::string_view text);

// The one reading of UTF-8 (utf8proc's), for the game and the server alike.
// The code point of the sequence at text[i], advancing i past it; -1 (and
// one byte) when no valid sequence starts there.
int32_t NextCodePoint(std::string_view text, size_t& i);
// Code points in `text`, a byte that starts none counting as one.
size_t CodePointCount(std::string_view text);
// Where the last code point of `text` starts (0 for an empty text).
size_t LastCodePointStart(std::string_view text);
// `text` composed (NFC: an "e" and a combining acute become one "é"), as the
// score server stores names; invalid UTF-8 comes back as it is.
std::string Composed(std::string_view text);
// Whether the code point draws something: not a control, not invisible
// formatting, not unassigned (-1, a broken sequence, is not).
bool IsShowable(int32_t cp);

}  // namespace engine::text
