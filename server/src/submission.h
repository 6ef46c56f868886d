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

// True for exactly `digits` lower-case hex digits.
bool IsLowerHex(std::string_view text, size_t digits);

enum class Inflated { kOk, kBroken, kTooLarge };
// Inflates a gzip stream (one member, nothing after it) into `out`, at most
// `limit` bytes.
Inflated Gunzip(std::string_view gz, size_t limit, std::string& out);

}  // namespace scored
