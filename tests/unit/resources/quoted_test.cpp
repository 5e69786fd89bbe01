// Tests of resources::quoted, the double-quoted names in the store's error texts.
#include "resources/quoted.h"

#include <gtest/gtest.h>

namespace {

struct QuoteCase {
  std::string_view text;
  std::string_view expected;
};

TEST(Quoted, EscapesAsGoDoes) {
  const QuoteCase cases[] = {
      {"static/index.html", R"("static/index.html")"},
      {"", R"("")"},
      {"say \"hi\"", R"("say \"hi\"")"},
      {"static\\index.html", R"("static\\index.html")"},
      {"a\nb\tc\rd\ae\bf\fg\vh", R"("a\nb\tc\rd\ae\bf\fg\vh")"},
      {std::string_view("\x00\x01\x1f\x7f", 4), R"("\x00\x01\x1f\x7f")"},
      {"gr\xc3\xb6\xc3\x9f" "e", "\"gr\xc3\xb6\xc3\x9f" "e\""},   // printable UTF-8 stays
      {"\xe2\x82\xac", "\"\xe2\x82\xac\""},                      // three bytes
      {"\xf0\x9f\x98\x80", "\"\xf0\x9f\x98\x80\""},              // four bytes
      {"\xc2\x85", R"("\u0085")"},                               // C1 control
      {"\xff", R"("\xff")"},                                     // never UTF-8
      {"a\xc3", R"("a\xc3")"},                                   // cut sequence
      {"\xc0\x80", R"("\xc0\x80")"},                             // overlong
      {"\xe0\x80\xaf", R"("\xe0\x80\xaf")"},                     // overlong, three bytes
      {"\xed\xa0\x80", R"("\xed\xa0\x80")"},                     // surrogate
      {"\xf4\x90\x80\x80", R"("\xf4\x90\x80\x80")"},             // beyond U+10FFFF
  };
  for (const auto& c : cases) {
    EXPECT_EQ(resources::quoted(c.text), c.expected) << "text: " << c.text;
  }
}

}  // namespace
