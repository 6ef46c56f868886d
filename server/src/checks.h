#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/digest.h"

namespace scored {

// The game signs its scores with the same digest.
using engine::Md5Hex;

// Compares a client's code or digest with ours without a timing hint about
// how many leading bytes matched.
bool SecretEquals(std::string_view given, std::string_view expected);

// True for exactly 32 lower-case hex digits.
bool IsLowerHexDigest(std::string_view text);

// A name for the top-scores table: 1..10 ASCII letters or digits, the same
// rule the game's name entry applies.
bool IsTableName(std::string_view name);

// A leaderboard name as it is stored: valid UTF-8 in composed form (NFC),
// 1..32 characters after composing. Refused: control, format (soft hyphen,
// zero-width and direction marks, tag characters), private-use and
// unassigned characters; every space but the plain one (no-break and wide
// spaces, line and paragraph separators); a plain space at either end; a
// combining mark with nothing to combine with (first, or after a space);
// '|', the listing's field separator. Empty optional when refused.
std::optional<std::string> BoardName(std::string_view name);

// A 32-bit signed decimal: an optional '-', then digits only.
std::optional<int32_t> ParseScore(std::string_view text);

// The best score a top-scores request could claim under the digest of
// `nameThenScore` (its name and score run together): every way of cutting it
// into a table name and a score signs the same text.
int32_t BestClaim(std::string_view nameThenScore);

// Undoes %XX escapes; with plusIsSpace (query strings), '+' means a space.
// Empty optional on a broken escape.
std::optional<std::string> PercentDecode(std::string_view text, bool plusIsSpace);

}  // namespace scored
