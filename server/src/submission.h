#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace scored {

// A signed submission's limits: its body as sent, and its replay once
// inflated.
inline constexpr size_t kMaxBodyBytes = size_t{256} << 10;
inline constexpr size_t kMaxReplayBytes = size_t{4} << 20;

// What a signed submission's HMAC covers, each field on a line of its own
// (names hold no line break, so fields cannot run into each other).
std::string SubmissionMessage(std::string_view nonce, std::string_view name, std::string_view score,
                              std::string_view replay);

// HMAC-SHA256 of `message` under `key`, as 64 lower-case hex digits; empty
// when the library fails.
std::string HmacSha256Hex(std::string_view key, std::string_view message);

// True for exactly `digits` lower-case hex digits.
bool IsLowerHex(std::string_view text, size_t digits);

enum class Inflated { kOk, kBroken, kTooLarge };
// Inflates a gzip stream (one member, nothing after it) into `out`, at most
// `limit` bytes.
Inflated Gunzip(std::string_view gz, size_t limit, std::string& out);

}  // namespace scored
