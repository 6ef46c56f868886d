#include "platform/digest.h"

#include <gtest/gtest.h>

#include <string>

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
