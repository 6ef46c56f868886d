/*
 * Checks in the test's own process how command-line numbers are read. Parse hands ParseOptions one
 * flag and value: an empty result means the value was taken and stored in the Options, while 2
 * means it was refused. ParseCount is tested directly for its upper bound.
 */
#include "app/options.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

namespace nibbo {
namespace {

// Runs the parser on "nibbo <flag> <value>", its messages to stderr dropped.
std::optional<int> Parse(const std::string& flag, const std::string& value, Options& out) {
  // No null pointer ends this array, so the parser must go by the count of 3.
  const char* argv[] = {"nibbo", flag.c_str(), value.c_str()};
  std::fflush(stderr);
  const int saved = dup(2);
  const int null = open("/dev/null", O_WRONLY);
  dup2(null, 2);
  close(null);
  const std::optional<int> code = ParseOptions(3, argv, out);
  // Flushed while descriptor 2 still leads to /dev/null, or buffered messages would appear once it
  // is restored.
  std::fflush(stderr);
  dup2(saved, 2);
  close(saved);
  return code;
}

TEST(Options, NumbersArePlainDecimalInRange) {
  const struct {
    const char* flag;
    const char* value;
    bool ok;
    uint64_t expect;
  } cases[] = {
      {"--frames", "0", true, 0},
      {"--frames", "600", true, 600},
      {"--frames", "010", true, 10},  // decimal, not octal
      {"--seed", "18446744073709551615", true, 18446744073709551615ull},
      {"--frames", "-1", false, 0},
      {"--frames", "0x10", false, 0},
      {"--frames", "0b11", false, 0},
      {"--frames", "0o7", false, 0},
      {"--frames", "+5", false, 0},
      {"--frames", "1e3", false, 0},
      {"--frames", "5 ", false, 0},
      {"--frames", "", false, 0},
      {"--seed", "99999999999999999999", false, 0},
      {"--seed", "18446744073709551616", false, 0},
      {"--seed", "-3", false, 0},
      {"--seed", "12abc", false, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.flag) + " '" + c.value + "'");
    Options out;
    const std::optional<int> code = Parse(c.flag, c.value, out);
    if (!c.ok) {
      EXPECT_EQ(code, 2);
      continue;
    }
    EXPECT_FALSE(code.has_value());
    // No accepted row expects 99, so a frame count left unset fails here.
    EXPECT_EQ(std::string(c.flag) == "--frames" ? out.frames.value_or(99) : out.seed, c.expect);
  }
}

TEST(Options, ParseCountStopsAtTheBound) {
  EXPECT_EQ(ParseCount("100", 100), 100u);
  // The bound itself passes; one more does not.
  EXPECT_FALSE(ParseCount("101", 100));
  EXPECT_FALSE(ParseCount("1000", 100));
  // Leading zeros are fine: the value is limited, not the number of digits.
  EXPECT_EQ(ParseCount("00000000000000000007", 7), 7u);
}

}  // namespace
}  // namespace nibbo
