// Tests of service::Sha256 and service::hmacSha256 against the published test vectors, and of toHex.
#include "service/keyed_hash.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Compares SHA-256 and HMAC-SHA-256 results with known digests as lowercase hex, so toHex is
// tested along with them. sha256 feeds the pieces of a message to one hasher through Update and
// calls Final once at the end, so a message must give the same digest however it is cut.
// hmacSha256 takes key and message in a single call.
std::string hex(const service::Digest& digest) { return service::toHex(digest); }

std::string sha256(const std::vector<std::string>& pieces) {
  service::Sha256 hash;
  for (const std::string& piece : pieces) hash.Update(piece);
  return hex(hash.Final());
}

// FIPS 180-4's examples and lengths around the padding's block boundary (55, 56, 64
// bytes), each also fed in pieces that cut across blocks.
TEST(Sha256, MatchesTheStandardsVectors) {
  const std::string million(1'000'000, 'a');
  struct Case {
    std::vector<std::string> pieces;
    const char* digest;
  };
  // Padding adds at least 9 bytes: 55 + 9 fills one 64-byte block exactly, while 56 already needs
  // a second. The million is cut at 333,333, which is 5,208 whole blocks and 21 bytes, so the
  // second Update has to continue a partly filled block.
  const Case cases[] = {
      {{""}, "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
      {{"abc"}, "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
      {{"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq"},
       "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
      {{"abcdbcdecdefdefgefghfghighij", "hijkijkljklmklmnlmnomnopnopq"},
       "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
      {{std::string(55, 'a')}, "9f4390f8d30c2dd92ec9f095b65e2b9ae9b0a925a5258e241c9f1e910f734318"},
      {{std::string(56, 'a')}, "b35439a4ac6f0948b6d6f9e3c6af0f5f590ce20f1bde7090ef7970686ec6738a"},
      {{std::string(64, 'a')}, "ffe054fe7ae0cb6dc65c3af9b61d5209f439851db43d0ba5997337df154668eb"},
      {{million}, "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
      {{million.substr(0, 333'333), million.substr(333'333)}, "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
  };
  // The label is the length of the first piece only, so a message and its split form show
  // different numbers.
  for (const Case& c : cases) EXPECT_EQ(sha256(c.pieces), c.digest) << c.pieces.front().size();
}

// RFC 4231's cases 1, 2 and 6 (a key longer than a block is hashed first).
TEST(HmacSha256, MatchesTheRfcVectors) {
  struct Case {
    std::vector<std::uint8_t> key;
    std::string message;
    const char* mac;
  };
  // The parentheses matter: (20, 0x0b) is twenty equal bytes, whereas braces would make a key of
  // two bytes.
  const Case cases[] = {
      {std::vector<std::uint8_t>(20, 0x0b), "Hi There",
       "b0344c61d8db38535ca8afceaf0bf12b881dc200c9833da726e9376c2e32cff7"},
      {{'J', 'e', 'f', 'e'}, "what do ya want for nothing?",
       "5bdcc146bf60754e6a042426089575c75a003f089d2739839dec58b964ec3843"},
      {std::vector<std::uint8_t>(131, 0xaa), "Test Using Larger Than Block-Size Key - Hash Key First",
       "60e431591ee0b67f0d8a26aacbf5b77f8e0bc6213728c5140546040f0ee37f54"},
  };
  for (const Case& c : cases) EXPECT_EQ(hex(service::hmacSha256(c.key, c.message)), c.mac) << c.message;
}

}  // namespace
