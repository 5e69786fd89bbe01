// Tests of service::appendJsonString and service::JsonObject.
#include "service/json_writer.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// appendJsonString adds to the end of its target, so the helper starts from an empty string and
// returns just what one call wrote, the enclosing quotes included.
std::string asJsonString(std::string_view text) {
  std::string out;
  service::appendJsonString(out, text);
  return out;
}

TEST(JsonWriter, EscapesStrings) {
  struct Case {
    const char* name;
    // A std::string and not a char pointer, because one input begins with a NUL byte, at which a C
    // string would end.
    std::string input;
    std::string json;
  };
  const Case cases[] = {
      {"empty", "", R"("")"},
      {"plain", "OK", R"("OK")"},
      {"quote and back-slash", "a\"b\\c", R"("a\"b\\c")"},
      {"line ends and tab", "\n\r\t", R"("\n\r\t")"},
      {"other controls", std::string("\0\x01\x08\x0c\x1f", 5), R"("\u0000\u0001\u0008\u000c\u001f")"},
      {"delete stays", "\x7f", "\"\x7f\""},
      {"markup", "<a href=\"x\">&</a>", R"("\u003ca href=\"x\"\u003e\u0026\u003c/a\u003e")"},
      {"slash stays", "</", R"("\u003c/")"},
      {"valid UTF-8 stays", "Gerät €𝄞", "\"Gerät €𝄞\""},
      {"line and paragraph separator", "a\u2028b\u2029c", R"("a\u2028b\u2029c")"},
      {"lone ISO-8859-15 byte", "K\xE4se", R"("K\ufffdse")"},
      {"continuation byte alone", "\x80", R"("\ufffd")"},
      {"overlong slash", "\xC0\xAF", R"("\ufffd\ufffd")"},
      {"overlong three bytes", "\xE0\x80\xAF", R"("\ufffd\ufffd\ufffd")"},
      {"surrogate", "\xED\xA0\x80", R"("\ufffd\ufffd\ufffd")"},
      {"above U+10FFFF", "\xF4\x90\x80\x80", R"("\ufffd\ufffd\ufffd\ufffd")"},
      {"F5 lead byte", "\xF5\x80", R"("\ufffd\ufffd")"},
      {"truncated at the end", "a\xE2\x82", R"("a\ufffd\ufffd")"},
      {"truncated before ASCII", "\xE2\x82x", R"("\ufffd\ufffdx")"},
      {"highest code point", "\xF4\x8F\xBF\xBF", "\"\xF4\x8F\xBF\xBF\""},
      {"U+FFFD itself stays", "\xEF\xBF\xBD", "\"\xEF\xBF\xBD\""},
  };
  for (const Case& c : cases) EXPECT_EQ(asJsonString(c.input), c.json) << c.name;
}

TEST(JsonWriter, WritesMembersInOrderWithoutWhiteSpace) {
  EXPECT_EQ(service::JsonObject().Text(), "{}");
  EXPECT_EQ(service::JsonObject().Member("status", -7).Member("a<b", "x").Text(),
            R"({"status":-7,"a\u003cb":"x"})");
}

}  // namespace
