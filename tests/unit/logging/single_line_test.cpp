// Tests of logging::SingleLine: what a text from outside looks like inside a one-line record.
#include "logging/single_line.h"

#include <gtest/gtest.h>

#include <string>

#include "logging/printf.h"

namespace logging {
namespace {

// Sends a text through SingleLine and %s, as a log call would, and compares the whole result. The
// brackets mark where the text starts and ends, so an empty one still shows.
std::string logged(std::string_view text) {
  SingleLine value(text);
  Arg args[] = {Arg(value)};
  return Sprintf("[%s]", args);
}

TEST(SingleLine, WritesEveryLineBreakAndControlCharacterEscaped) {
  const struct {
    // A view can hold a NUL: that case gives its length, 8, because a length found by searching
    // for the terminator would stop after "nul".
    std::string_view text;
    std::string_view expected;
  } cases[] = {
      {"static/gktproxy.js", "[static/gktproxy.js]"},
      {"", "[]"},
      {"x\r\n[04:00:00.000][requestHandler][NOTICE] forged", "[x\\r\\n[04:00:00.000][requestHandler][NOTICE] forged]"},
      {"lone\rreturn and lone\nfeed", "[lone\\rreturn and lone\\nfeed]"},
      {"\x1b[31mred\x1b[0m", "[\\x1b[31mred\\x1b[0m]"},
      {std::string_view("nul\0here", 8), "[nul\\x00here]"},
      {"tab\tbell\a del\x7f", "[tab\\tbell\\a del\\x7f]"},
      {"next line \xc2\x85 and separators \xe2\x80\xa8\xe2\x80\xa9", "[next line \\u0085 and separators \\u2028\\u2029]"},
      {"not UTF-8 \xff\xfe", "[not UTF-8 \\xff\\xfe]"},
      {"a\\nb stays apart from a line feed", "[a\\\\nb stays apart from a line feed]"},
      {"Grüße \"quoted\" ok", "[Grüße \"quoted\" ok]"},
  };
  // A backslash in the text is doubled, which keeps it distinct from an escaped line feed.
  for (const auto& c : cases) {
    EXPECT_EQ(logged(c.text), c.expected) << c.text;
  }
}

}  // namespace
}  // namespace logging
