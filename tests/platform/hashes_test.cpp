#include "platform/hashes.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/digest.h"

namespace engine {
namespace {

std::string Hex(const uint8_t* bytes, size_t n) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  for (size_t i = 0; i < n; ++i) {
    out += kHex[bytes[i] >> 4];
    out += kHex[bytes[i] & 0x0F];
  }
  return out;
}

template <size_t N>
std::string Hex(const std::array<uint8_t, N>& d) {
  return Hex(d.data(), N);
}

// Bytes of every value, so that signedness slips show.
std::string Bytes(size_t n, unsigned seed) {
  std::string s(n, '\0');
  for (size_t i = 0; i < n; ++i)
    s[i] = static_cast<char>((i * 131u + seed * 7u + (i >> 3)) & 0xFFu);
  return s;
}

TEST(PageDigests, KnownVectors) {
  EXPECT_EQ(Hex(hashes::Md5("")), "d41d8cd98f00b204e9800998ecf8427e");
  EXPECT_EQ(Hex(hashes::Md5("message digest")), "f96b697d7cb7938d525a2f31aaf161d0");
  EXPECT_EQ(Hex(hashes::Sha256("")),
            "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
  EXPECT_EQ(Hex(hashes::Sha256("abc")),
            "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
  EXPECT_EQ(Hex(hashes::Sha256("abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq")),
            "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1");
  // RFC 4231 case 6: a key longer than a block is hashed first.
  EXPECT_EQ(Hex(hashes::HmacSha256(std::string(131, '\xaa'),
                                   "Test Using Larger Than Block-Size Key - Hash Key First")),
            "60e431591ee0b67f0d8a26aacbf5b77f8e0bc6213728c5140546040f0ee37f54");
}

// The page signs and names with these, the server checks with the crypto
// library: they must agree on every length, most of all around the 56- and
// 64-byte edges of the padding, and on keys shorter, as long as and longer
// than a block.
TEST(PageDigests, AgreeWithTheCryptoLibrary) {
  const size_t lengths[] = {0,  1,   3,   54,  55,  56,  57,   63,   64,
                            65, 119, 120, 127, 128, 129, 1000, 70000};
  const size_t keyLengths[] = {0, 1, 32, 63, 64, 65, 200};
  for (size_t n : lengths) {
    const std::string message = Bytes(n, 1);
    EXPECT_EQ(Hex(hashes::Md5(message)), Md5Hex(message)) << "length " << n;
    for (size_t k : keyLengths) {
      const std::string key = Bytes(k, 2);
      EXPECT_EQ(Hex(hashes::HmacSha256(key, message)), HmacSha256Hex(key, message))
          << "length " << n << ", key " << k;
    }
  }
}

}  // namespace
}  // namespace engine
