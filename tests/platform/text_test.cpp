/*
 * Pins down the text helpers with inputs and their exact expected results: cutting text into lines
 * or pieces, reading 32-bit integers, and making foreign bytes fit to show or to quote. The tests
 * share no state, so they can run in any order. Where a table is looped over, a failing case is
 * told apart by the text it streams or by its trace.
 */
#include "platform/text.h"

#include <gtest/gtest.h>

#include <optional>
#include <string_view>
#include <vector>

namespace engine::text {
namespace {

using Pieces = std::vector<std::string_view>;

TEST(Text, SplitLinesKeepsInnerEmptyLinesAndNoTrailingOne) {
  EXPECT_EQ(SplitLines(""), Pieces{});
  EXPECT_EQ(SplitLines("a"), Pieces{"a"});
  EXPECT_EQ(SplitLines("a\n"), Pieces{"a"});
  // A newline ends a line instead of parting two, so these four newlines give four pieces; only
  // leftover text with no newline after it would add a fifth.
  EXPECT_EQ(SplitLines("a\n\nb\n\n"), (Pieces{"a", "", "b", ""}));
  EXPECT_EQ(SplitLines("\n"), Pieces{""});
  EXPECT_EQ(SplitLines("a\r\nb"), (Pieces{"a\r", "b"}));
}

TEST(Text, SplitAnyDropsEmptyPieces) {
  EXPECT_EQ(SplitAny("Ann\t90\n\nBob\t80\n", "\n\t"), (Pieces{"Ann", "90", "Bob", "80"}));
  EXPECT_EQ(SplitAny("8 2 ", " "), (Pieces{"8", "2"}));
  EXPECT_EQ(SplitAny("", ","), Pieces{});
}

TEST(Text, ParseInt32OneRule) {
  struct Case {
    std::string_view text;
    std::optional<int32_t> want;
  };
  for (const Case& c :
       {Case{"0", 0}, Case{"42", 42}, Case{"-40", -40}, Case{"+7", 7}, Case{" \t12\r\n", 12},
        Case{"2147483647", 2147483647}, Case{"-2147483648", INT32_MIN},
        Case{"2147483648", std::nullopt}, Case{"-2147483649", std::nullopt},
        Case{"99999999999999999999", std::nullopt}, Case{"", std::nullopt}, Case{"-", std::nullopt},
        Case{"1 2", std::nullopt}, Case{"12a", std::nullopt}, Case{"0x10", std::nullopt},
        Case{"--1", std::nullopt}}) {
    EXPECT_EQ(ParseInt32(c.text), c.want) << "'" << c.text << "'";
  }
  EXPECT_EQ(Trim("  a b \n"), "a b");
  for (std::string_view plain : {"0", "-40", "123"}) EXPECT_TRUE(IsPlainInteger(plain)) << plain;
  // Stricter than ParseInt32: "+7" reads as 7 above, yet is not plain.
  for (std::string_view loose : {"+7", " 1", "1 ", "", "-", "1e3"})
    EXPECT_FALSE(IsPlainInteger(loose)) << loose;
}

// Foreign text: what can be shown, and how a message quotes it.
TEST(Text, ForeignTextIsCleanedForShowingAndQuoting) {
  const struct {
    std::string_view in;
    const char* shown;
    const char* quoted;
    // Judges the encoding alone: the escape byte 0x1B is valid UTF-8, though it is neither shown
    // nor quoted raw.
    bool utf8;
  } cases[] = {
      {"Ann", "Ann", "Ann", true},
      {"Z\xC3\xBC"
       "rich \xE2\x98\x85",
       "Z\xC3\xBC"
       "rich \xE2\x98\x85",
       "Z\xC3\xBC"
       "rich \xE2\x98\x85",
       true},
      {"a\tb\nc\\", "abc\\", "a\\tb\\nc\\\\", true},
      {"\x1b[2J\x7f", "[2J", "\\x1B[2J\\x7F", true},
      {"\xff\xfe", "", "\\xFF\\xFE", false},
      {"\xC0\xAF", "", "\\xC0\\xAF", false},           // an overlong '/'
      {"\xED\xA0\x80", "", "\\xED\\xA0\\x80", false},  // a surrogate
      {"\xE2\x82", "", "\\xE2\\x82", false},           // cut short
      {"a\xE2\x80\x8B"
       "b\xE2\x80\xAE"
       "c\xEF\xBB\xBF",
       "abc", "a\\xE2\\x80\\x8Bb\\xE2\\x80\\xAEc\\xEF\\xBB\\xBF", true},
      {"\xC2\x85"
       "x\xC2\xAD"
       "y",
       "xy", "\\xC2\\x85x\\xC2\\xADy", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(Quoted(c.in));
    EXPECT_EQ(Showable(c.in, 100), c.shown);
    EXPECT_EQ(Quoted(c.in), c.quoted);
    EXPECT_EQ(IsUtf8(c.in), c.utf8);
  }
  EXPECT_EQ(Showable("\xC3\xA9t\xC3\xA9s", 2), "\xC3\xA9t");  // characters, not bytes
  EXPECT_EQ(Quoted(std::string(100, 'q'), 10), "qqqqqqqqqq...");
  // This limit counts bytes. The third falls inside the second two-byte letter, which is finished,
  // so four bytes precede the dots.
  EXPECT_EQ(Quoted("\xC3\xA9\xC3\xA9\xC3\xA9", 3), "\xC3\xA9\xC3\xA9...");  // never mid-character
}

}  // namespace
}  // namespace engine::text
