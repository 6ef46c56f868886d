#include "platform/text_runs.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/text.h"

namespace engine {
namespace {

// Han characters from font 1, everything else from font 0.
int FakeFont(char32_t cp) {
  return cp >= 0x4E00 && cp <= 0x9FFF ? 1 : 0;
}

std::string Shown(const std::vector<TextRun>& runs) {
  std::string out;
  for (const TextRun& r : runs)
    out += "[" + r.utf8 + (r.rightToLeft ? "<" : "") + (r.font != 0 ? "#" : "") + "]";
  return out;
}

TEST(TextRuns, LinesSplitByFontAndDirectionInVisualOrder) {
  const struct {
    const char* line;
    // Left to right; "<" a right-to-left run, whose text stays in reading
    // order (the shaper lays it out from the right); "#" the other font.
    const char* runs;
  } cases[] = {
      {"Bob - 220", "[Bob - 220]"},
      {"1. 山田 - 900", "[1. ][山田#][ - 900]"},
      {"שלום", "[שלום<]"},
      // An isolated name keeps its place before the score; the marks are not drawn.
      {"3. \u2068שלום\u2069 - 700", "[3. ][שלום<][ - 700]"},
      // Without the isolate the number joins the right-to-left stretch.
      {"3. שלום - 700", "[3. ][700][שלום - <]"},
      {"ab שלום עולם cd", "[ab ][שלום עולם<][ ][cd]"},
      // A combining mark stays with its base, whatever font it would get alone.
      {"山\u0301x", "[山\u0301#][x]"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Shown(VisualRuns(c.line, FakeFont)), c.runs) << c.line;
  }
}

TEST(TextRuns, OnlyTextOfOtherFontsOrDirectionsNeedsRuns) {
  EXPECT_FALSE(NeedsRuns("Leaderboard 1. Bob - 220 Zoë", FakeFont));
  EXPECT_TRUE(NeedsRuns("山田", FakeFont));
  EXPECT_TRUE(NeedsRuns("שלום", FakeFont));
  EXPECT_EQ(Isolated("Bob"), "Bob");
  EXPECT_EQ(Isolated("שלום"), "\u2068שלום\u2069");
}

TEST(TextRuns, OneReadingOfUtf8) {
  EXPECT_EQ(text::CodePointCount("Zoë山田"), 5u);
  EXPECT_EQ(text::CodePointCount("a\xFF"
                                 "b"),
            3u);  // a stray byte counts as one
  const std::string name = "Zoë";
  EXPECT_EQ(name.substr(0, text::LastCodePointStart(name)), "Zo");
  EXPECT_EQ(text::Composed("Zoe\u0308"), "Zoë");
  EXPECT_FALSE(text::IsShowable(0x200F));  // a direction mark
  EXPECT_FALSE(text::IsShowable(0xFE0F));  // a variation selector
  EXPECT_TRUE(text::IsShowable(0x05E9));
}

}  // namespace
}  // namespace engine
