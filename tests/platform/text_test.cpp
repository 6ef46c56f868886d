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
  for (std::string_view loose : {"+7", " 1", "1 ", "", "-", "1e3"})
    EXPECT_FALSE(IsPlainInteger(loose)) << loose;
}

}  // namespace
}  // namespace engine::text
