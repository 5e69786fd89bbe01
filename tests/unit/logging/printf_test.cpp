// Tests of logging/printf: Go-like directives, mismatches, Sprint's joining rule.
#include "logging/printf.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "base/error.h"
#include "logging/level.h"

namespace logging {
namespace {

// Feeds format strings and values to Sprintf, Sprint and CompiledFormat and compares the whole
// result with the expected text. The two helpers wrap plain C++ values in a vector of Arg, so a
// test reads like an ordinary call. With no values the vector is empty, which is how the
// missing-argument cases arise. The tests go from directives by kind of argument, through
// mismatches and star widths, to the compiled form and Sprint.
template <class... Args>
std::string sprintf(std::string_view format, const Args&... args) {
  std::vector<Arg> values{Arg(args)...};
  return Sprintf(format, values);
}

template <class... Args>
std::string sprint(const Args&... args) {
  std::vector<Arg> values{Arg(args)...};
  std::string out;
  Sprint(out, values);
  return out;
}

// Unrelated to base::Error: a const Error() that returns a string is enough for Arg to accept the
// type and for %s to print that text.
struct CharsetError {
  std::string Error() const { return "undefined: 0x151 in Latin-9/ISO-8859-15"; }
};

TEST(Printf, Integers) {
  EXPECT_EQ(sprintf("%d", 12345), "12345");
  EXPECT_EQ(sprintf("%v", -7), "-7");
  EXPECT_EQ(sprintf("%+d", 5), "+5");
  EXPECT_EQ(sprintf("% d", 5), " 5");
  EXPECT_EQ(sprintf("%x", 255), "ff");
  EXPECT_EQ(sprintf("%X", 255), "FF");
  EXPECT_EQ(sprintf("%#x", 255), "0xff");
  // Negative numbers print as a sign and a magnitude, not as two's complement bits.
  EXPECT_EQ(sprintf("%x", -255), "-ff");
  EXPECT_EQ(sprintf("%o", 8), "10");
  EXPECT_EQ(sprintf("%b", 5), "101");
  // The width counts the sign: a minus and seven digits make eight characters, with the zeros
  // between the sign and the number.
  EXPECT_EQ(sprintf("%08d", -12), "-0000012");
  EXPECT_EQ(sprintf("%8d|", 12), "      12|");
  EXPECT_EQ(sprintf("%-8d|", 12), "12      |");
  // The minus flag wins over the zero flag, so the padding is spaces on the right.
  EXPECT_EQ(sprintf("%-08d|", 12), "12      |");
  EXPECT_EQ(sprintf("%.3d", 7), "007");
  // Precision is the least number of digits. Zero with precision 0 has no digits at all, yet a
  // width still pads, as the next case shows.
  EXPECT_EQ(sprintf("%.0d", 0), "");
  EXPECT_EQ(sprintf("%5.0d|", 0), "     |");
  EXPECT_EQ(sprintf("%08d", std::size_t{42}), "00000042");
  EXPECT_EQ(sprintf("%d", std::numeric_limits<std::uint64_t>::max()), "18446744073709551615");
  // The magnitude of this minimum does not fit in int64_t, so negating it as a signed number would
  // overflow.
  EXPECT_EQ(sprintf("%d", std::numeric_limits<std::int64_t>::min()), "-9223372036854775808");
  EXPECT_EQ(sprintf("%c", 0x65E5), "\xE6\x97\xA5");
  EXPECT_EQ(sprintf("%q", 120), "'x'");
  EXPECT_EQ(sprintf("%U", 0x1F600), "U+1F600");
}

TEST(Printf, Texts) {
  EXPECT_EQ(sprintf("%s", "abc"), "abc");
  EXPECT_EQ(sprintf("%v", std::string("abc")), "abc");
  EXPECT_EQ(sprintf("%5s|", "abc"), "  abc|");
  EXPECT_EQ(sprintf("%-5s|", "abc"), "abc  |");
  EXPECT_EQ(sprintf("%05s", "abc"), "00abc");
  EXPECT_EQ(sprintf("%.2s", "abc"), "ab");
  // Cuts 17 characters to 15.
  EXPECT_EQ(sprintf("%.15s", "staticFileHandler"), "staticFileHandl");
  // Precision and width count characters (code points), not bytes.
  EXPECT_EQ(sprintf("%.1s", "\xE6\x97\xA5\xE6\x9C\xAC"), "\xE6\x97\xA5");
  // Six bytes but two characters, so width 4 adds two spaces.
  EXPECT_EQ(sprintf("%4s", "\xE6\x97\xA5\xE6\x9C\xAC"), "  \xE6\x97\xA5\xE6\x9C\xAC");
  EXPECT_EQ(sprintf("%.3s", "\xC3\xA4\xC3\xB6\xC3\xBC\xC3\x9F"), "\xC3\xA4\xC3\xB6\xC3\xBC");
  EXPECT_EQ(sprintf("%x", "xyz"), "78797a");
  EXPECT_EQ(sprintf("%X", "xyz"), "78797A");
  EXPECT_EQ(sprintf("% x", "xyz"), "78 79 7a");
  EXPECT_EQ(sprintf("%#x", "xyz"), "0x78797a");
  EXPECT_EQ(sprintf("%q", "\"x\"\n"), "\"\\\"x\\\"\\n\"");
  EXPECT_EQ(sprintf("%q", "\xE6\x97\xA5"), "\"\xE6\x97\xA5\"");
  EXPECT_EQ(sprintf("%+q", "\xE6\x97\xA5"), "\"\\u65e5\"");
  // A byte that is not valid UTF-8 is written as a \x escape instead of being passed through.
  EXPECT_EQ(sprintf("%q", "a\xFF"), "\"a\\xff\"");
  EXPECT_EQ(sprintf("%s", static_cast<const char*>(nullptr)), "<nil>");
}

TEST(Printf, OtherKinds) {
  EXPECT_EQ(sprintf("%v %t", true, false), "true false");
  EXPECT_EQ(sprintf("%v", 1.5), "1.5");
  EXPECT_EQ(sprintf("%v", 100.0), "100");
  EXPECT_EQ(sprintf("%v", 123456.0), "123456");
  // %v switches to an exponent here, while 123456.0 above stays plain. At the small end 0.0001 is
  // still plain and 0.00001 is not.
  EXPECT_EQ(sprintf("%v", 1e6), "1e+06");
  EXPECT_EQ(sprintf("%v", 0.0001), "0.0001");
  EXPECT_EQ(sprintf("%v", 0.00001), "1e-05");
  EXPECT_EQ(sprintf("%v", -2.5e-7), "-2.5e-07");
  EXPECT_EQ(sprintf("%v", 0.1 + 0.2), "0.30000000000000004");
  EXPECT_EQ(sprintf("%.2f", 3.14159), "3.14");
  EXPECT_EQ(sprintf("%f", 1.0), "1.000000");
  EXPECT_EQ(sprintf("%8.3f", -3.14159), "  -3.142");
  EXPECT_EQ(sprintf("%08.3f", -3.14159), "-003.142");
  EXPECT_EQ(sprintf("%+.1f", 2.0), "+2.0");
  EXPECT_EQ(sprintf("%e", 1234.5678), "1.234568e+03");
  EXPECT_EQ(sprintf("%g", 0.1), "0.1");
  EXPECT_EQ(sprintf("%v", std::nan("")), "NaN");
  EXPECT_EQ(sprintf("%v", -std::numeric_limits<double>::infinity()), "-Inf");
  EXPECT_EQ(sprintf("%v", std::numeric_limits<double>::infinity()), "+Inf");
  EXPECT_EQ(sprintf("%s", base::Error("boom")), "boom");
  EXPECT_EQ(sprintf("%v", base::Error()), "<nil>");
  EXPECT_EQ(sprintf("err: %s", CharsetError{}), "err: undefined: 0x151 in Latin-9/ISO-8859-15");
  // One Level value prints as its name or its number, depending on the verb, and a precision cuts
  // the name.
  EXPECT_EQ(sprintf("%s %d %.1s", Level::NOTICE, Level::NOTICE, Level::NOTICE), "NOTICE 3 N");
}

TEST(Printf, MismatchesStillProduceALine) {
  EXPECT_EQ(sprintf("%s", 5), "%!s(int=5)");
  EXPECT_EQ(sprintf("%d", "x"), "%!d(string=x)");
  EXPECT_EQ(sprintf("%d", true), "%!d(bool=true)");
  EXPECT_EQ(sprintf("%d", base::Error("boom")), "%!d(error=boom)");
  // An empty error has no type or text to show, so only <nil> stands in the parentheses.
  EXPECT_EQ(sprintf("%d", base::Error()), "%!d(<nil>)");
  EXPECT_EQ(sprintf("%z", 1), "%!z(int=1)");
  EXPECT_EQ(sprintf("%d"), "%!d(MISSING)");
  EXPECT_EQ(sprintf("%s and %s", "a"), "a and %!s(MISSING)");
  EXPECT_EQ(sprintf("hi", "x"), "hi%!(EXTRA string=x)");
  // The first value is used up by %d. The two left over are listed with their types, separated by
  // a comma.
  EXPECT_EQ(sprintf("%d", 1, "a", 2.5), "1%!(EXTRA string=a, float64=2.5)");
  EXPECT_EQ(sprintf("50%"), "50%!(NOVERB)");
  EXPECT_EQ(sprintf("%-"), "%!(NOVERB)");
  // The exclamation mark is taken as the verb, and there is no argument for it.
  EXPECT_EQ(sprintf("%!"), "%!!(MISSING)");
  // The star uses up "x" although it is no number, so 3 is still the value for %d and prints
  // without a width.
  EXPECT_EQ(sprintf("%*d", "x", 3), "%!(BADWIDTH)3");
  EXPECT_EQ(sprintf("%.*d", "x", 3), "%!(BADPREC)3");
  EXPECT_EQ(sprintf("%\xFF", 1), "%!\xEF\xBF\xBD(int=1)");
}

TEST(Printf, PercentAndStars) {
  EXPECT_EQ(sprintf("100%%"), "100%");
  EXPECT_EQ(sprintf("%5%"), "%");
  EXPECT_EQ(sprintf("%*d", 5, 3), "    3");
  EXPECT_EQ(sprintf("%-*d|", 3, 1), "1  |");
  // A negative star width means left alignment in the width without its sign, here 3.
  EXPECT_EQ(sprintf("%*d|", -3, 1), "1  |");
  EXPECT_EQ(sprintf("%.*s", 2, "abc"), "ab");
  // The zero flag and the width end with their directive: the four-character text after it is not
  // padded.
  EXPECT_EQ(sprintf("%08d%s", 4, "<a/>"), "00000004<a/>");
}

TEST(Printf, CompiledFormatMatchesSprintf) {
  // Both arguments are passed to every format, so this also compares the error texts: "%s" leaves
  // 42 over, and "%d %d" meets a text first.
  for (std::string_view format : {"%s", "%.15s", "x%d y", "%5s|%-3d|", "%%%d", "%d %d"}) {
    Arg args[] = {Arg("staticFileHandler"), Arg(42)};
    std::string compiled;
    CompiledFormat(format).Format(compiled, args);
    EXPECT_EQ(compiled, Sprintf(format, args)) << format;
  }
}

TEST(Sprint, SpaceOnlyBetweenTwoValuesThatAreNotTexts) {
  EXPECT_EQ(sprint("a", "b"), "ab");
  EXPECT_EQ(sprint(1, 2), "1 2");
  EXPECT_EQ(sprint("x", 1), "x1");
  // Each neighbouring pair includes a text, so no space appears, although 1 and 2 are both
  // numbers.
  EXPECT_EQ(sprint(1, "x", 2), "1x2");
  EXPECT_EQ(sprint("HTTP Serverfehler: ", base::Error("listen tcp: bind")),
            "HTTP Serverfehler: listen tcp: bind");
  // Errors do not count as texts: two in a row get a space, while the string before the error
  // above prevents one.
  EXPECT_EQ(sprint(base::Error("a"), base::Error("b")), "a b");
  EXPECT_EQ(sprint(true, 1.5), "true 1.5");
  EXPECT_EQ(sprint(), "");
}

}  // namespace
}  // namespace logging
