// Tests of answerText: the HRSProxy's answers as the reply and the log get them.
#include "service/answer_text.h"

#include <gtest/gtest.h>

#include <string>

namespace service {
namespace {

// Checks how an answer of unknown encoding becomes UTF-8, and how the encoding is read from its
// XML declaration. answerText keeps valid UTF-8 as it is; other bytes are converted by the
// declared set, or as ISO-8859-15 if none or an unknown one is declared. declaredEncoding gives an
// empty result when the declaration is malformed or names no set. The euro sign in this name tells
// the sets apart: it is 0xA4 in ISO-8859-15 and 0x80 in windows-1252, while 0xA4 in ISO-8859-1 is
// the currency sign.
const std::string kName = "M\u00fcller \u20ac";  // the text every answer below carries

struct AnswerCase {
  // Becomes the last part of the test's name, so it must be unique and made of letters and digits.
  const char* name;
  std::string answer;
  std::string text;
};

class AnswerTextTest : public testing::TestWithParam<AnswerCase> {};

TEST_P(AnswerTextTest, GivesUtf8) { EXPECT_EQ(answerText(GetParam().answer), GetParam().text); }

// The declaration itself is not rewritten: a converted answer still carries its old encoding name,
// though the text is now UTF-8. A byte without a character in the set becomes one U+FFFD and the
// rest is kept. In CutUtf8ReadAsLatin9 the lone 0xC3 starts a two-byte sequence that "<" cannot
// finish, so the whole answer is read as ISO-8859-15.
INSTANTIATE_TEST_SUITE_P(
    Cases, AnswerTextTest,
    testing::Values(
        AnswerCase{"Utf8", "<?xml version=\"1.0\" encoding=\"UTF-8\"?><n>" + kName + "</n>",
                   "<?xml version=\"1.0\" encoding=\"UTF-8\"?><n>" + kName + "</n>"},
        // Valid UTF-8 goes on unchanged, whatever the declaration claims.
        AnswerCase{"Utf8DeclaredLatin9", "<?xml version=\"1.0\" encoding=\"ISO-8859-15\"?><n>" + kName + "</n>",
                   "<?xml version=\"1.0\" encoding=\"ISO-8859-15\"?><n>" + kName + "</n>"},
        AnswerCase{"Latin9Declared", "<?xml version=\"1.0\" encoding=\"ISO-8859-15\"?><n>M\xFCller \xA4</n>",
                   "<?xml version=\"1.0\" encoding=\"ISO-8859-15\"?><n>" + kName + "</n>"},
        AnswerCase{"Latin9Undeclared", "<?xml version=\"1.0\"?><n>M\xFCller \xA4</n>",
                   "<?xml version=\"1.0\"?><n>" + kName + "</n>"},
        AnswerCase{"Latin9WithoutDeclaration", "<n>M\xFCller \xA4</n>", "<n>" + kName + "</n>"},
        AnswerCase{"Windows1252", "<?xml version='1.0' encoding = 'windows-1252'?><n>M\xFCller \x80</n>",
                   "<?xml version='1.0' encoding = 'windows-1252'?><n>" + kName + "</n>"},
        // Only the attribute named encoding names the set, not a value that reads so.
        AnswerCase{"EncodingAttributeOnly", "<?xml version=\"1.0\" x=\"encoding\" encoding=\"windows-1252\"?><n>\x80</n>",
                   "<?xml version=\"1.0\" x=\"encoding\" encoding=\"windows-1252\"?><n>\u20ac</n>"},
        AnswerCase{"Latin1", "<?xml version=\"1.0\" encoding=\"iso-8859-1\"?><n>\xA4</n>",
                   "<?xml version=\"1.0\" encoding=\"iso-8859-1\"?><n>\u00a4</n>"},
        // A set that is not ours: read as ISO-8859-15, the set of the request frame.
        AnswerCase{"UnknownSetReadAsLatin9", "<?xml version=\"1.0\" encoding=\"KOI8-R\"?><n>M\xFCller \xA4</n>",
                   "<?xml version=\"1.0\" encoding=\"KOI8-R\"?><n>" + kName + "</n>"},
        // Bytes that fit none: a C1 control in ISO-8859-15, a gap of windows-1252.
        AnswerCase{"UnassignedLatin9", "<n>M\xFCller\x81</n>", "<n>M\u00fcller\uFFFD</n>"},
        AnswerCase{"UnassignedWindows1252", "<?xml version=\"1.0\" encoding=\"windows-1252\"?><n>\x81\xE4</n>",
                   "<?xml version=\"1.0\" encoding=\"windows-1252\"?><n>\uFFFD\u00e4</n>"},
        AnswerCase{"CutUtf8ReadAsLatin9", "<n>\xC3</n>", "<n>\u00c3</n>"},
        AnswerCase{"Empty", "", ""}),
    [](const testing::TestParamInfo<AnswerCase>& info) { return info.param.name; });

TEST(DeclaredEncodingTest, ReadsOnlyAWellFormedDeclaration) {
  EXPECT_EQ(declaredEncoding("<?xml version=\"1.0\" encoding=\"ISO-8859-15\"?><a/>"), "ISO-8859-15");
  // White space, line breaks and tabs included, may stand before the attribute and around its
  // equals sign, and either kind of quote will do.
  EXPECT_EQ(declaredEncoding("<?xml version=\"1.0\"\n encoding\t=\t'latin9' standalone=\"yes\"?>"), "latin9");
  // An encoding attribute of an element after the declaration does not count.
  EXPECT_EQ(declaredEncoding("<?xml version=\"1.0\"?><a encoding=\"latin9\"/>"), "");
  EXPECT_EQ(declaredEncoding("<?xmlx encoding=\"latin9\"?>"), "");
  EXPECT_EQ(declaredEncoding(" <?xml encoding=\"latin9\"?>"), "");
  // The closing quote must be of the same kind as the opening one.
  EXPECT_EQ(declaredEncoding("<?xml encoding=\"latin9'?>"), "");
  EXPECT_EQ(declaredEncoding("<?xml encoding=latin9?>"), "");
  // Without the closing "?>" even a complete attribute is not taken.
  EXPECT_EQ(declaredEncoding("<?xml encoding=\"latin9\""), "");
  EXPECT_EQ(declaredEncoding("<?xml"), "");
}

TEST(DeclaredEncodingTest, ReadsTheAttributeNamedEncodingOnly) {
  EXPECT_EQ(declaredEncoding("<?xml version=\"1.0\" x=\"encoding\" encoding=\"windows-1252\"?>"), "windows-1252");
  // A quoted value is passed over as a whole, so the text inside the version's single quotes is
  // not taken for an attribute.
  EXPECT_EQ(declaredEncoding("<?xml version='encoding=\"latin9\"' encoding='cp1252'?>"), "cp1252");
  EXPECT_EQ(declaredEncoding("<?xml version=\"1.0\" xencoding=\"latin9\"?>"), "");
  EXPECT_EQ(declaredEncoding("<?xml version=\"encoding\"?>"), "");
  EXPECT_EQ(declaredEncoding("<?xml version=\"1.0\"encoding=\"latin9\"?>"), "") << "attributes stand apart";
  // An attribute without a value makes the declaration malformed, so the sound one after it is not
  // used.
  EXPECT_EQ(declaredEncoding("<?xml version encoding=\"latin9\"?>"), "");
}

TEST(DeclaredEncodingTest, SkipsAUtf8ByteOrderMark) {
  EXPECT_EQ(declaredEncoding("\xEF\xBB\xBF<?xml version=\"1.0\" encoding=\"windows-1252\"?>"), "windows-1252");
  // One mark is skipped, no more: the second one, like the cut mark below, leaves text that does
  // not begin with "<?xml".
  EXPECT_EQ(declaredEncoding("\xEF\xBB\xBF\xEF\xBB\xBF<?xml encoding=\"windows-1252\"?>"), "");
  EXPECT_EQ(declaredEncoding("\xEF\xBB<?xml encoding=\"windows-1252\"?>"), "");
}

}  // namespace
}  // namespace service
