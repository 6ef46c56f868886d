#include "platform/digest.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/gzip.h"

namespace engine {
namespace {

TEST(DigestMd5, KnownVectors) {
  struct Case {
    std::string input;
    const char* hex;
  };
  const Case cases[] = {
      {"", "d41d8cd98f00b204e9800998ecf8427e"},
      {"a", "0cc175b9c0f1b6a831c399e269772661"},
      {"abc", "900150983cd24fb0d6963f7d28e17f72"},
      {"message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
      {"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
       "57edf4a22be3c955ac49da2e2107b67a"},
      // Multi-byte UTF-8 (e with diaeresis, euro sign): the bytes are hashed as given.
      {"Zo\xC3\xAB\xE2\x82\xAC", "977bf421b0ade89ff8c30622f6cb0610"},
      // An embedded NUL is part of the input, not its end.
      {std::string("a\0b", 3), "70350f6027bce3713f6b76473084309b"},
  };
  for (const Case& c : cases) EXPECT_EQ(Md5Hex(c.input), c.hex) << "input size " << c.input.size();
}

TEST(DigestHmac, KnownVectorsAndTheSignedMessage) {
  // RFC 4231, cases 2 and 1 (a key of twenty 0x0b bytes).
  EXPECT_EQ(HmacSha256Hex("Jefe", "what do ya want for nothing?"),
            "5bdcc146bf60754e6a042426089575c75a003f089d2739839dec58b964ec3843");
  EXPECT_EQ(HmacSha256Hex(std::string(20, '\x0b'), "Hi There"),
            "b0344c61d8db38535ca8afceaf0bf12b881dc200c9833da726e9376c2e32cff7");
  // Every field on its own line: moving a digit from the name to the score
  // signs something else.
  EXPECT_EQ(ScoreProofMessage("ab12", "Player9", "1", "replay\n"),
            "nibbo-score 2\nab12\nPlayer9\n1\nreplay\n");
  EXPECT_NE(ScoreProofMessage("n", "Player9", "1", ""), ScoreProofMessage("n", "Player", "91", ""));
  EXPECT_TRUE(SameDigest("abc", "abc"));
  EXPECT_FALSE(SameDigest("abc", "abd"));
  EXPECT_FALSE(SameDigest("abc", "abcd"));
}

// A replay is mostly one time-step line a frame: it must shrink enough to
// fit what the server takes. (The server's tests inflate what this makes.)
TEST(Gzip, AReplayShrinksToAFractionOfItself) {
  std::string replay;
  for (int i = 0; i < 20000; ++i) replay += std::to_string(i) + " delta 16667\n";
  const std::optional<std::string> packed = Gzip(replay);
  ASSERT_TRUE(packed);
  EXPECT_LT(packed->size(), replay.size() / 4);
  EXPECT_EQ(packed->substr(0, 2), "\x1f\x8b");  // the gzip magic
}

TEST(DigestNameCheck, AcceptsOnlyAsciiLettersAndDigits) {
  struct Case {
    std::string text;
    bool expected;
  };
  const Case cases[] = {
      {"Nibbo", true},
      {"abcXYZ", true},
      {"0123456789", true},
      {"Player1", true},
      {"", true},
      {"two words", false},
      {"under_score", false},
      {"hy-phen", false},
      {"caf\xC3\xA9", false},  // é in UTF-8
      {"name\n", false},
      {std::string("ab\0cd", 5), false},
      {"@", false},  // the neighbours of the ranges
      {"[", false},
      {"`", false},
      {"{", false},
      {"/", false},
      {":", false},
  };
  for (const Case& c : cases)
    EXPECT_EQ(IsAsciiAlphanumeric(c.text), c.expected) << "text of size " << c.text.size();
}

}  // namespace
}  // namespace engine
