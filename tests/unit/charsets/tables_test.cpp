// Tests of the sixteen tables: pair counts, both directions agreeing, and every code point
// checked against glibc's iconv as an oracle independent of the tables' generator.
#include <gtest/gtest.h>
#include <iconv.h>

#include <optional>
#include <string>

#include "charsets/charsets.h"
#include "charsets/utf8.h"

namespace charsets {
namespace {

// Runs two tests for each row of a list of character sets. The first walks a converter's 256 byte
// slots and encodes every mapped character back to its byte; the second encodes code points and
// compares the outcome with iconv's. Both reduce an outcome to an optional byte, so a refusal can
// be compared just like a success. Both also check their number of hits against the row's count,
// which exposes an entry that one direction has and the other lacks.
struct TableCase {
  int key;
  const char* iconvName;
  std::size_t pairs;
  bool iso;  // ISO sets leave the C1 controls unmapped, which iconv maps to themselves
};

// The counts cover bytes from 0x80 up. An ISO set can fill at most the 96 slots 0xA0 to 0xFF, so
// 89 means that seven are unmapped; Windows1252 may use all 128 and leaves five empty.
const TableCase kTables[] = {
    {ISO_8859_1, "ISO-8859-1", 96, true},    {ISO_8859_2, "ISO-8859-2", 96, true},
    {ISO_8859_3, "ISO-8859-3", 89, true},    {ISO_8859_4, "ISO-8859-4", 96, true},
    {ISO_8859_5, "ISO-8859-5", 96, true},    {ISO_8859_6, "ISO-8859-6", 51, true},
    {ISO_8859_7, "ISO-8859-7", 93, true},    {ISO_8859_8, "ISO-8859-8", 60, true},
    {ISO_8859_9, "ISO-8859-9", 96, true},    {ISO_8859_10, "ISO-8859-10", 96, true},
    {ISO_8859_11, "ISO-8859-11", 88, true},  {ISO_8859_13, "ISO-8859-13", 96, true},
    {ISO_8859_14, "ISO-8859-14", 96, true},  {ISO_8859_15, "ISO-8859-15", 96, true},
    {ISO_8859_16, "ISO-8859-16", 96, true},  {Windows1252, "CP1252", 123, false},
};

class TableTest : public testing::TestWithParam<TableCase> {};

// The byte Encode gives for one character, or none if it fails.
std::optional<unsigned char> encodeOne(const Converter& converter, const std::string& utf8) {
  const EncodeResult r = converter.Encode(utf8);
  if (r.err) return std::nullopt;
  EXPECT_EQ(r.bytes.size(), 1u);
  return static_cast<unsigned char>(r.bytes[0]);
}

// The byte iconv gives for one character, or none if the set lacks it.
std::optional<unsigned char> iconvOne(iconv_t cd, std::string utf8) {
  char out[8];
  char* in = utf8.data();
  std::size_t inLeft = utf8.size();
  char* outPtr = out;
  std::size_t outLeft = sizeof out;
  // Puts the descriptor back in its initial state, because one descriptor serves the whole loop
  // and the previous conversion may have failed.
  iconv(cd, nullptr, nullptr, nullptr, nullptr);
  if (iconv(cd, &in, &inLeft, &outPtr, &outLeft) == static_cast<std::size_t>(-1)) {
    return std::nullopt;
  }
  EXPECT_EQ(outPtr - out, 1);
  return static_cast<unsigned char>(out[0]);
}

std::string utf8Of(std::int32_t codePoint) {
  if (codePoint < 0x10000) return utf8::encodeBmp(codePoint);
  // The four-byte form, six bits in each trailing byte: 0x10FFFF gives F4 8F BF BF.
  return {static_cast<char>(0xF0 | (codePoint >> 18)),
          static_cast<char>(0x80 | ((codePoint >> 12) & 0x3F)),
          static_cast<char>(0x80 | ((codePoint >> 6) & 0x3F)),
          static_cast<char>(0x80 | (codePoint & 0x3F))};
}

TEST_P(TableTest, HoldsItsPairsInBothDirections) {
  const Converter& converter = *GetConverter(GetParam().key);
  std::size_t pairs = 0;
  for (int byte = 0; byte < 0x100; ++byte) {
    const std::string& utf8 = converter.latinToUtf8[byte];
    if (utf8.empty()) continue;
    ++pairs;
    // ASCII must have no entry in the table, nor may 0x80 to 0x9F in an ISO set.
    EXPECT_GE(byte, GetParam().iso ? 0xA0 : 0x80);
    EXPECT_EQ(encodeOne(converter, utf8), byte) << converter.String() << " byte " << byte;
  }
  EXPECT_EQ(pairs, GetParam().pairs) << converter.String();
}

TEST_P(TableTest, AgreesWithIconvOnEveryCodePoint) {
  const TableCase& table = GetParam();
  const iconv_t cd = iconv_open(table.iconvName, "UTF-8");
  if (cd == reinterpret_cast<iconv_t>(-1)) GTEST_SKIP() << "iconv lacks " << table.iconvName;
  const Converter& converter = *GetConverter(table.key);
  std::size_t encodable = 0;
  const auto check = [&](std::int32_t codePoint) {
    const std::string utf8 = utf8Of(codePoint);
    const bool c1Control = table.iso && codePoint < 0xA0;
    const auto expected = c1Control ? std::nullopt : iconvOne(cd, utf8);
    const auto actual = encodeOne(converter, utf8);
    if (actual) ++encodable;
    EXPECT_EQ(actual, expected) << converter.String() << " U+" << std::hex << codePoint;
  };
  for (std::int32_t codePoint = 0x80; codePoint < 0x10000; ++codePoint) {
    // Surrogates are skipped because they have no valid UTF-8 form.
    if (codePoint < 0xD800 || codePoint > 0xDFFF) check(codePoint);
  }
  // Samples the code points above the BMP. The stride is one less than 0x1000, so the low 12 bits
  // change at each step: 0x10000, 0x10FFF, 0x11FFE. The last sample is 0x10FF00, hence the
  // separate check of 0x10FFFF.
  for (std::int32_t codePoint = 0x10000; codePoint <= 0x10FFFF; codePoint += 0xFFF) {
    check(codePoint);
  }
  check(0x10FFFF);
  EXPECT_EQ(encodable, table.pairs) << converter.String();
  iconv_close(cd);
}

INSTANTIATE_TEST_SUITE_P(AllSets, TableTest, testing::ValuesIn(kTables),
                         [](const testing::TestParamInfo<TableCase>& info) {
                           // Test names may not contain '-', so "ISO-8859-1" becomes "ISO88591".
                           std::string name = info.param.iconvName;
                           std::erase(name, '-');
                           return name;
                         });

}  // namespace
}  // namespace charsets
