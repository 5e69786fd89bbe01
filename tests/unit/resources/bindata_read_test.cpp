// Tests of bindataRead: one gzip blob in, the bytes or a nested error text out.
#include "resources/bindata.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <string>

namespace {

// Checks that bindataRead undoes gzip, and that it answers a damaged blob with an error and no
// bytes. The helper here builds an intact blob in memory: 16 + MAX_WBITS asks zlib for a gzip
// header and trailer, and a buffer of deflateBound size lets a single deflate call with Z_FINISH
// reach Z_STREAM_END. The tests feed such blobs back whole, or first pass them through a function
// that breaks one part.
std::string gzip(const std::string& content) {
  z_stream stream{};
  deflateInit2(&stream, Z_BEST_COMPRESSION, Z_DEFLATED, 16 + MAX_WBITS, 8, Z_DEFAULT_STRATEGY);
  std::string out(deflateBound(&stream, content.size()), '\0');
  stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(content.data()));
  stream.avail_in = static_cast<uInt>(content.size());
  stream.next_out = reinterpret_cast<Bytef*>(out.data());
  stream.avail_out = static_cast<uInt>(out.size());
  EXPECT_EQ(deflate(&stream, Z_FINISH), Z_STREAM_END);
  out.resize(stream.total_out);
  deflateEnd(&stream);
  return out;
}

std::string sampleText() {
  std::string text;
  for (int i = 0; i < 5000; ++i) text += "line " + std::to_string(i) + " of the sample\n";
  return text;
}

TEST(BindataRead, GivesBackTheBytes) {
  // The third content needs its explicit length 3, as a string made from the literal alone would
  // end at the NUL.
  for (const std::string& content : {std::string(), std::string("x"), std::string("\0\xff\n", 3), sampleText()}) {
    auto [bytes, err] = resources::bindataRead(gzip(content), "static/sample.txt");
    EXPECT_FALSE(err) << err.Text();
    EXPECT_EQ(bytes, content);
  }
}

struct Damage {
  const char* what;
  std::string (*damage)(std::string blob);
  const char* readerText;
};

TEST(BindataRead, DamagedBlobsGiveTheReadError) {
  // The offsets follow the gzip layout: 10 header bytes, the deflate data, then 4 bytes of CRC-32
  // and 4 of length. So size - 8 is the first checksum byte, and 0x07 at index 10 has the low bits
  // 111: last block, reserved type 3.
  const Damage cases[] = {
      {"empty", [](std::string) { return std::string(); }, "unexpected EOF"},
      {"not gzip", [](std::string) { return std::string("plain text, no gzip"); }, "incorrect header check"},
      {"cut short", [](std::string blob) { return blob.substr(0, blob.size() / 2); }, "unexpected EOF"},
      {"trailer missing", [](std::string blob) { return blob.substr(0, blob.size() - 8); }, "unexpected EOF"},
      {"bad checksum", [](std::string blob) { blob[blob.size() - 8] ^= 1; return blob; }, "incorrect data check"},
      // A size field far larger than the data must neither be believed nor pass.
      {"bad size", [](std::string blob) { blob.replace(blob.size() - 4, 4, "\xff\xff\xff\xff"); return blob; },
       "incorrect length check"},
      {"bad block type", [](std::string blob) { blob[10] = '\x07'; return blob; }, "invalid block type"},
  };
  std::string blob = gzip(sampleText());
  for (const auto& c : cases) {
    auto [bytes, err] = resources::bindataRead(c.damage(blob), "static/sample.txt");
    EXPECT_TRUE(err) << c.what;
    EXPECT_EQ(err.Text(), std::string("Read \"static/sample.txt\": ") + c.readerText) << c.what;
    // A wrong checksum shows only after the data is inflated, yet none of it may come back.
    EXPECT_TRUE(bytes.empty()) << c.what;
  }
}

TEST(BindataRead, QuotesTheNameInItsError) {
  auto [bytes, err] = resources::bindataRead("", "a \"b\"\\c\n");
  EXPECT_EQ(err.Text(), R"(Read "a \"b\"\\c\n": unexpected EOF)");
}

}  // namespace
