/*
 * Feeds script texts to ParseScript and checks either the events that come back or the message
 * that says what was wrong. A good text becomes one list of ScriptEvents ordered by frame; a bad
 * one makes the parse return false with a message naming the line and the reason. ReadScriptText,
 * which brings the text into memory first, is tested for its own size bound.
 */
#include "app/script.h"

#include <gtest/gtest.h>

namespace nibbo {
namespace {

TEST(InputScript, ParsesEveryKind) {
  const std::string text =
      "# a comment line\n"
      "\n"
      "120 key Right down   # trailing comment\n"
      "130 key Left Shift up\n"
      "5 touch begin 100 200.5\n"
      "6 touch move 120 200\n"
      "7 touch end 120 200\n"
      "200 click Resume Button\n"
      "210 text Ann #1\n"
      "300 dump\n"
      "310 focus lost\n";
  std::vector<ScriptEvent> ev;
  std::string error;
  ASSERT_TRUE(ParseScript(text, ev, error)) << error;
  // Eleven lines, less the comment and the blank one, make nine events. The touches at frames 5 to
  // 7 stand below the keys at 120 and 130 in the text, yet must come out as ev[0] to ev[2].
  ASSERT_EQ(ev.size(), 9u);
  // Sorted by frame; equal frames keep file order.
  EXPECT_EQ(ev[0].kind, ScriptEvent::Kind::Touch);
  EXPECT_EQ(ev[0].touch, ScriptEvent::Touch::Begin);
  EXPECT_FLOAT_EQ(ev[0].position.y, 200.5f);
  EXPECT_EQ(ev[3].kind, ScriptEvent::Kind::Key);
  EXPECT_EQ(ev[3].key, SDLK_RIGHT);
  EXPECT_TRUE(ev[3].down);
  // A key name may hold spaces, so only the last word of the line is the down or up.
  EXPECT_EQ(ev[4].key, SDLK_LSHIFT);
  EXPECT_FALSE(ev[4].down);
  EXPECT_EQ(ev[5].kind, ScriptEvent::Kind::Click);
  EXPECT_EQ(ev[5].argument, "Resume Button");
  EXPECT_EQ(ev[6].kind, ScriptEvent::Kind::Text);
  // Text runs to the end of its line: the # that begins a comment after a key event is kept here.
  EXPECT_EQ(ev[6].argument, "Ann #1");
  EXPECT_EQ(ev[7].kind, ScriptEvent::Kind::Dump);
  EXPECT_EQ(ev[7].frame, 300u);
  EXPECT_EQ(ev[8].kind, ScriptEvent::Kind::Focus);
  // Focus events reuse the down flag, false for lost.
  EXPECT_FALSE(ev[8].down);
}

TEST(InputScript, MalformedLinesNameTheLine) {
  struct Case {
    const char* line;
    const char* says;
  };
  for (const Case& c :
       {Case{"x key Right down", "bad frame number"}, Case{"-1 key Right down", "bad frame number"},
        Case{"10 key NoSuchKey down", "unknown key name"},
        Case{"10 key Right sideways", "down or up"}, Case{"10 touch tap 1 2", "begin, move or end"},
        Case{"10 touch begin 1", "x and y"}, Case{"10 touch begin 1 2 3", "x and y"},
        Case{"10 click", "object name"}, Case{"10 text", "characters"},
        Case{"10 dump now", "dump takes nothing"}, Case{"10 focus away", "lost or gained"},
        Case{"10 jump", "unknown event"}, Case{"10", "missing event"}}) {
    std::vector<ScriptEvent> ev;
    std::string error;
    const std::string text = std::string("1 dump\n") + c.line + "\n";
    EXPECT_FALSE(ParseScript(text, ev, error)) << c.line;
    EXPECT_NE(error.find("line 2"), std::string::npos) << error;
    EXPECT_NE(error.find(c.says), std::string::npos) << error;
  }
}

// A bad line is quoted on one short line of the message, whatever it holds.
TEST(InputScript, BadLinesAreQuotedEscapedAndCutShort) {
  const std::string nasty = "10 jump \x1b[2J\xff\xfe\t" + std::string(5000, 'a') + "\r";
  std::vector<ScriptEvent> ev;
  std::string error;
  ASSERT_FALSE(ParseScript(nasty + "\n", ev, error));
  EXPECT_LT(error.size(), 200u) << error;
  EXPECT_NE(error.find("\\x1B[2J\\xFF\\xFE\\t"), std::string::npos) << error;
  EXPECT_NE(error.find("..."), std::string::npos) << error;
  // Without the cast, a byte of 0x80 or more would be negative where char is signed and fail the
  // check.
  for (const char ch : error) EXPECT_GE(static_cast<unsigned char>(ch), 0x20) << error;
}

// A line past 64 KiB is refused on its own, even one that would parse (a
// text event); one just inside the bound is read.
TEST(InputScript, LinesPastTheBoundAreRefused) {
  const std::string head = "10 text ";
  const struct {
    size_t length;  // of the whole line
    bool read;
  } cases[] = {{kMaxLineBytes, true}, {kMaxLineBytes + 1, false}, {size_t{3} << 20, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.length);
    // The length counts the eight characters of the head but not the newline.
    const std::string text = "1 dump\n" + head + std::string(c.length - head.size(), 'a') + "\n";
    std::vector<ScriptEvent> ev;
    std::string error;
    EXPECT_EQ(ParseScript(text, ev, error), c.read) << error.substr(0, 200);
    if (c.read) continue;
    EXPECT_NE(error.find("line 2: longer than 64 KiB"), std::string::npos) << error;
    EXPECT_LT(error.size(), 200u);
  }
}

// Endless or huge input is refused after a bounded read.
TEST(InputScript, OversizedInputIsRefused) {
  std::string text;
  std::string error;
  // This device never ends, so the bound has to act on the bytes as they are read.
  EXPECT_FALSE(ReadScriptText("/dev/zero", text, error));
  EXPECT_NE(error.find("larger than 4 MiB"), std::string::npos) << error;
  EXPECT_TRUE(text.empty());
  EXPECT_FALSE(ReadScriptText("/no/such/script", text, error));
  EXPECT_NE(error.find("cannot read"), std::string::npos) << error;
}

}  // namespace
}  // namespace nibbo
