// Tests of Encode, Decode, the error texts, GetConverter and GetConverterByName: the edge
// cases of the encoding rules and of the way back.
#include "charsets/charsets.h"

#include <gtest/gtest.h>

#include <cctype>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "charsets/registry.h"

namespace charsets {
namespace {

// What one Encode call must return; an empty error text means success.
struct EncodeCase {
  // Becomes the last part of the test's name, so it must be unique within the list and hold only
  // letters, digits and underscores.
  const char* name;
  int key;
  // A std::string rather than a C string, so that a case can hold a NUL byte.
  std::string input;
  std::string bytes;
  // Counts the input bytes consumed, not the bytes written: "Grüße" takes 7 bytes of UTF-8 and
  // gives 5 in Latin-9.
  std::size_t count;
  std::string error;
};

// Written out here instead of taken from the library, so that a changed wording fails the tests.
const std::string kPartial = "Partial UTF-8 sequence";
const std::string kIllegal = "Illegal UTF-8 sequence";

// GoogleTest registers the parameterised runs as "Cases/EncodeTest", so the plain tests named
// EncodeTest below form a suite of their own and do not clash with this fixture.
class EncodeTest : public testing::TestWithParam<EncodeCase> {};

// Bytes and count are checked for failing input too: both must cover just what stands before the
// offending character, as with "a¤b" in Latin-9, which gives "a" and 1.
TEST_P(EncodeTest, GivesBytesCountAndError) {
  const EncodeCase& c = GetParam();
  const EncodeResult r = GetConverter(c.key)->Encode(c.input);
  EXPECT_EQ(r.bytes, c.bytes);
  EXPECT_EQ(r.count, c.count);
  EXPECT_EQ(r.err ? r.err->Error() : "", c.error);
}

// The malformed cases pin down which error is due. A bad sequence with fewer than four bytes left
// counts as partial, even when its second byte is already wrong: "\xC3(" at the end is partial,
// while "\xC3(xy" is illegal. A stray continuation byte is illegal even as the last byte. Literals
// such as "\xDF" "e" are split because a hex escape takes every hex digit that follows it.
INSTANTIATE_TEST_SUITE_P(
    Cases, EncodeTest,
    testing::Values(
        EncodeCase{"Empty", ISO_8859_15, "", "", 0, ""},
        EncodeCase{"Umlauts", ISO_8859_15, "Gr\u00fc\u00dfe", "Gr\xFC\xDF" "e", 7, ""},
        EncodeCase{"EuroLatin9", ISO_8859_15, "\u20ac", "\xA4", 3, ""},
        EncodeCase{"EuroWindows", Windows1252, "\u20ac", "\x80", 3, ""},
        EncodeCase{"EuroLatin1", ISO_8859_1, "\u20ac", "", 0,
                   "undefined: 0x20AC in Latin-1/ISO-8859-1"},
        EncodeCase{"CurrencySignLatin9", ISO_8859_15, "a\u00a4b", "a", 1,
                   "undefined: 0xA4 in Latin-9/ISO-8859-15"},
        EncodeCase{"ControlsAndNul", ISO_8859_5, std::string("\t\n\r\0\x7F", 5),
                   std::string("\t\n\r\0\x7F", 5), 5, ""},
        EncodeCase{"C1ControlIso", ISO_8859_15, "\u0085", "", 0,
                   "undefined: 0x85 in Latin-9/ISO-8859-15"},
        EncodeCase{"Gap1252", Windows1252, "x\u0081", "x", 1,
                   "undefined: 0x81 in Windows-1252/CP-11252"},
        EncodeCase{"ByteOrderMark", ISO_8859_15, "\xEF\xBB\xBFx", "", 0,
                   "undefined: 0xFEFF in Latin-9/ISO-8859-15"},
        EncodeCase{"AstralAfterLongAsciiRun", ISO_8859_15, "0123456789\U0001F600", "0123456789",
                   10, "undefined: 0x1F600 in Latin-9/ISO-8859-15"},
        EncodeCase{"ReplacementCharacter", ISO_8859_15, "ab\uFFFD", "ab", 2,
                   "undefined: 0xFFFD in Latin-9/ISO-8859-15"},
        EncodeCase{"LeadByteAtEnd", ISO_8859_15, "abc\xC3", "abc", 3, kPartial},
        EncodeCase{"ContinuationByteNearEnd", ISO_8859_15, "\xC3\xA4\x80", "\xE4", 2, kIllegal},
        EncodeCase{"ContinuationByteInLongRun", ISO_8859_15, "abcdefghij\x80klmnopq",
                   "abcdefghij", 10, kIllegal},
        EncodeCase{"BadTrailWithFourLeft", ISO_8859_15, "\xC3(xy", "", 0, kIllegal},
        EncodeCase{"BadTrailAtEnd", ISO_8859_15, "xy\xC3(", "xy", 2, kPartial},
        EncodeCase{"SurrogateAtEnd", ISO_8859_15, "\xED\xA0\x80", "", 0, kPartial},
        EncodeCase{"SurrogateFollowed", ISO_8859_15, "\xED\xA0\x80x", "", 0, kIllegal},
        EncodeCase{"OverlongTwoBytes", ISO_8859_15, "\xC1\xBFxyz", "", 0, kIllegal},
        EncodeCase{"OverlongThreeBytes", ISO_8859_15, "\xE0\x9F\xBFxy", "", 0, kIllegal},
        EncodeCase{"OverlongFourBytes", ISO_8859_15, "\xF0\x8F\xBF\xBF", "", 0, kIllegal},
        EncodeCase{"AboveMaximum", ISO_8859_15, "\xF4\x90\x80\x80", "", 0, kIllegal},
        EncodeCase{"NeverInUtf8", ISO_8859_15, "\xFF", "", 0, kPartial},
        EncodeCase{"HighestCodePoint", ISO_8859_15, "\xF4\x8F\xBF\xBF", "", 0,
                   "undefined: 0x10FFFF in Latin-9/ISO-8859-15"}),
    [](const testing::TestParamInfo<EncodeCase>& info) { return info.param.name; });

TEST(EncodeTest, PassesEveryAsciiByteThroughEverySet) {
  std::string ascii;
  // Appending byte by byte keeps the NUL at the front, which a plain literal would end at.
  for (int c = 0; c < 0x80; ++c) ascii += static_cast<char>(c);
  // Keys must run from 0 without gaps: the converter is used unchecked, so a missing one would
  // crash the test instead of failing it.
  for (int key = 0; key < kConverterCount; ++key) {
    const EncodeResult r = GetConverter(key)->Encode(ascii);
    EXPECT_EQ(r.bytes, ascii) << GetConverter(key)->String();
    EXPECT_EQ(r.count, ascii.size());
    EXPECT_FALSE(r.err);
  }
}

TEST(EncodeTest, TellsTheErrorKinds) {
  const Converter* latin9 = GetConverter(ISO_8859_15);
  const EncodeResult partial = latin9->Encode("\xC3");
  // An ASSERT, not an EXPECT, because the next line dereferences the error.
  ASSERT_TRUE(partial.err);
  // std::get throws when the variant holds the other kind, which fails the test as well.
  EXPECT_EQ(std::get<UnicodeError>(partial.err->Kind()), PartialSequence);
  const EncodeResult illegal = latin9->Encode("\x80");
  ASSERT_TRUE(illegal.err);
  EXPECT_EQ(std::get<UnicodeError>(illegal.err->Kind()), IllegalSequence);
  // Latin-9 has the euro sign at 0xA4, where Latin-1 has the currency sign, so this well-formed
  // character has no byte in the set.
  const EncodeResult unknown = latin9->Encode("\u00a4");
  ASSERT_TRUE(unknown.err);
  EXPECT_TRUE(std::holds_alternative<UnknownRuneError>(unknown.err->Kind()));
}

TEST(UnicodeErrorTest, ReadsEveryValueButOneAsIllegal) {
  EXPECT_EQ(PartialSequence.Error(), kPartial);
  EXPECT_EQ(IllegalSequence.Error(), kIllegal);
  // A zero value must still read as an error text, not as an empty string.
  EXPECT_EQ(UnicodeError{0}.Error(), kIllegal);
}

TEST(GetConverterTest, KnowsKeysZeroToFifteenOnly) {
  EXPECT_EQ(GetConverter(ISO_8859_1)->String(), "Latin-1/ISO-8859-1");
  EXPECT_EQ(GetConverter(ISO_8859_13)->String(), "Latin-7/ISO-8859-13");
  EXPECT_EQ(GetConverter(ISO_8859_15)->String(), "Latin-9/ISO-8859-15");
  EXPECT_EQ(GetConverter(Windows1252)->String(), "Windows-1252/CP-11252");
  // -1 and 16 are the direct neighbours of the valid range and catch a bound that is off by one.
  for (int key : {-1, 16, 12345}) EXPECT_EQ(GetConverter(key), nullptr) << key;
}

// What one Decode call must return.
struct DecodeCase {
  const char* name;
  int key;
  std::string bytes;
  std::string text;
};

class DecodeTest : public testing::TestWithParam<DecodeCase> {};

// The text is all there is to compare, as Decode returns no error and no count.
TEST_P(DecodeTest, GivesUtf8) {
  const DecodeCase& c = GetParam();
  EXPECT_EQ(GetConverter(c.key)->Decode(c.bytes), c.text);
}

// The same byte appears under several sets on purpose: 0xA4 is the euro sign in Latin-9 but the
// currency sign in Latin-1. The gap cases put an assigned byte after the unassigned ones, to show
// that decoding goes on behind a gap.
INSTANTIATE_TEST_SUITE_P(
    Cases, DecodeTest,
    testing::Values(
        DecodeCase{"Empty", ISO_8859_15, "", ""},
        DecodeCase{"AsciiWithNul", ISO_8859_15, std::string("a\0\x7F", 3), std::string("a\0\x7F", 3)},
        DecodeCase{"Umlauts", ISO_8859_15, "M\xFCller Stra\xDF" "e", "M\u00fcller Stra\u00dfe"},
        DecodeCase{"EuroLatin9", ISO_8859_15, "\xA4", "\u20ac"},
        DecodeCase{"CurrencySignLatin1", ISO_8859_1, "\xA4", "\u00a4"},
        DecodeCase{"EuroWindows", Windows1252, "\x80\x9C", "\u20ac\u0153"},
        DecodeCase{"Cyrillic", ISO_8859_5, "\xB0\xD0", "\u0410\u0430"},
        // Bytes that the set leaves unassigned: each becomes U+FFFD, the rest stays.
        DecodeCase{"C1ControlIso", ISO_8859_15, "a\x85" "b", "a\uFFFD" "b"},
        DecodeCase{"GapWindows", Windows1252, "\x81\x8D\x8F\x90\x9D\xE4",
                   "\uFFFD\uFFFD\uFFFD\uFFFD\uFFFD\u00e4"},
        DecodeCase{"GapLatin3", ISO_8859_3, "\xA5\xA6", "\uFFFD\u0124"}),
    [](const testing::TestParamInfo<DecodeCase>& info) { return info.param.name; });

// Decode is Encode's way back for every byte a set assigns, and U+FFFD for every other.
TEST(DecodeTest, ReversesEncodeForEveryByteOfEverySet) {
  for (int key = 0; key < kConverterCount; ++key) {
    const Converter* converter = GetConverter(key);
    // Starts at 0x80 because the sets differ only in the upper half. The counter is an int, since
    // an unsigned char could never exceed 0xFF and the loop would not end.
    for (int byte = 0x80; byte <= 0xFF; ++byte) {
      const std::string one(1, static_cast<char>(byte));
      const std::string text = converter->Decode(one);
      if (text == "\uFFFD") {
        // A replacement character is accepted only where the table has no entry, so a Decode that
        // gave up on an assigned byte fails here. The table is indexed by the whole byte value,
        // not by its distance from 0x80.
        EXPECT_TRUE(converter->latinToUtf8[byte].empty()) << converter->String() << " " << byte;
        continue;
      }
      // In Latin-9, 0xA4 decodes to the euro sign and must come back as 0xA4. If two bytes of a
      // set decoded to the same character, one of them would fail here. A failed Encode shows up
      // too, as its bytes would not equal `one`.
      EXPECT_EQ(converter->Encode(text).bytes, one) << converter->String() << " " << byte;
    }
  }
}

struct NameCase {
  const char* name;
  std::optional<int> key;  // none: no set of ours goes by this name
};

class GetConverterByNameTest : public testing::TestWithParam<NameCase> {};

TEST_P(GetConverterByNameTest, FindsTheSetOfTheName) {
  const Converter* found = GetConverterByName(GetParam().name);
  // Tests whether a key is present, not its value, so a set with key 0 is still expected to be
  // found.
  if (GetParam().key) {
    // Compares pointers: a lookup by name must give the very object that the key gives, not an
    // equal copy.
    EXPECT_EQ(found, GetConverter(*GetParam().key)) << (found ? found->String() : "none");
  } else {
    // The message is built only when the expectation fails, and then `found` is not null.
    EXPECT_EQ(found, nullptr) << found->String();
  }
}

// The near misses check that whole names are compared: "cp125" is only the start of a known name
// and "ISO-8859-155" runs past one. "" and "-" are both empty once hyphens are dropped, and must
// not match an empty alias entry. The code pages found here are 28590 plus the part number, so
// cp28603 is part 13, yet cp28600 must find nothing although the sum would make it part 10.
INSTANTIATE_TEST_SUITE_P(
    Names, GetConverterByNameTest,
    testing::Values(
        // Canonical names, in any case, with or without hyphens and underscores.
        NameCase{"ISO-8859-15", ISO_8859_15}, NameCase{"iso-8859-15", ISO_8859_15},
        NameCase{"ISO_8859-15", ISO_8859_15}, NameCase{"ISO8859_15", ISO_8859_15},
        NameCase{"ISO-8859-1", ISO_8859_1}, NameCase{"iso-8859-13", ISO_8859_13},
        NameCase{"windows-1252", Windows1252}, NameCase{"Windows1252", Windows1252},
        // Names from the IANA registry.
        NameCase{"Latin-9", ISO_8859_15}, NameCase{"csISO885915", ISO_8859_15},
        NameCase{"ISO_8859-1:1987", ISO_8859_1}, NameCase{"iso-ir-100", ISO_8859_1},
        NameCase{"IBM819", ISO_8859_1}, NameCase{"l1", ISO_8859_1}, NameCase{"cswindows1252", Windows1252},
        NameCase{"cyrillic", ISO_8859_5}, NameCase{"ASMO-708", ISO_8859_6}, NameCase{"ELOT_928", ISO_8859_7},
        NameCase{"hebrew", ISO_8859_8}, NameCase{"iso-celtic", ISO_8859_14},
        NameCase{"ISO_8859-16:2001", ISO_8859_16},
        // Latin-N counts the Latin sets, not the parts of the standard.
        NameCase{"latin1", ISO_8859_1}, NameCase{"latin2", ISO_8859_2}, NameCase{"latin3", ISO_8859_3},
        NameCase{"latin4", ISO_8859_4}, NameCase{"latin5", ISO_8859_9}, NameCase{"latin6", ISO_8859_10},
        NameCase{"latin7", ISO_8859_13}, NameCase{"LATIN8", ISO_8859_14}, NameCase{"latin9", ISO_8859_15},
        NameCase{"latin10", ISO_8859_16},
        // Windows code page identifiers.
        NameCase{"cp1252", Windows1252}, NameCase{"CP1252", Windows1252}, NameCase{"cp28591", ISO_8859_1},
        NameCase{"cp28603", ISO_8859_13}, NameCase{"cp28605", ISO_8859_15},
        NameCase{"thai", ISO_8859_11},
        // Not ours, or not a name at all. TIS-620 lacks ISO-8859-11's no-break space; the
        // second half of Windows-1252's display name, CP-11252, names no set.
        NameCase{"", std::nullopt}, NameCase{"-", std::nullopt}, NameCase{"UTF-8", std::nullopt},
        NameCase{"KOI8-R", std::nullopt}, NameCase{"ISO-8859-12", std::nullopt},
        NameCase{"ISO-8859-155", std::nullopt}, NameCase{"Latin", std::nullopt},
        NameCase{"latin11", std::nullopt}, NameCase{"windows-1251", std::nullopt},
        NameCase{"cp125", std::nullopt}, NameCase{"cp28600", std::nullopt}, NameCase{"TIS-620", std::nullopt},
        NameCase{"CP-11252", std::nullopt}),
    [](const testing::TestParamInfo<NameCase>& info) {
      // The index keeps the names unique, since "ISO-8859-15" and "ISO_8859-15" both turn into
      // "ISO_8859_15". It also gives the empty name something to show.
      std::string name = std::to_string(info.index) + "_";
      for (const char c : std::string_view(info.param.name)) {
        // GoogleTest allows only letters, digits and underscores here. The cast matters because
        // std::isalnum is undefined for negative values other than EOF.
        name += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
      }
      return name;
    });

// No name of the list is taken by another set once case, hyphens and underscores are gone.
TEST(GetConverterByNameTest, FindsEverySetByEachOfItsNames) {
  for (const Charset& charset : kCharsets) {
    EXPECT_EQ(GetConverterByName(charset.name), GetConverter(charset.key)) << charset.name;
    for (const std::string_view alias : charset.aliases) {
      // The first empty alias ends a set's list, so an alias placed after a gap would go untested.
      if (alias.empty()) break;
      // The lookup gives one converter per name, so an alias listed under two sets fails for at
      // least one of them.
      EXPECT_EQ(GetConverterByName(alias), GetConverter(charset.key)) << alias << " of " << charset.name;
    }
  }
}

}  // namespace
}  // namespace charsets
