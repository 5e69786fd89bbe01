// logging printf: Go-like printf-style formatting of log values (%s %d %v %q %x %X %% ...).
//
// Hand-written rather than built on libfmt: fmt::sprintf throws when a directive does not
// fit its value (%s with an integer in version 9), while a log call must never throw, and
// it has neither %v (a value in its default text form) nor the %q quoting nor in-line
// markers for mismatches that the service's Go-like formats expect: a directive that does not fit its value writes %!d(string=x), a missing value
// %!s(MISSING), values left over %!(EXTRA type=value, ...), a lone % at the end %!(NOVERB).
#pragma once

#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "logging/arg.h"

namespace logging {

// One directive: flags, width, precision and verb.
struct Directive {
  bool minus = false, plus = false, sharp = false, space = false, zero = false;
  bool widthFromArg = false, precisionFromArg = false;  // '*'
  int width = -1;      // -1: none
  int precision = -1;  // -1: none
  char32_t verb = 0;   // 0: the format ended after the flags (%!(NOVERB))
};

// Appends the formatting of `format` with `args` to out. Never throws for a mismatch.
void Sprintf(std::string& out, std::string_view format, std::span<const Arg> args);
std::string Sprintf(std::string_view format, std::span<const Arg> args);

// Appends text as %q escapes it, without the quotation marks: line breaks, other control
// characters, the C1 range, the line separators and bytes outside UTF-8 as escapes (\n,
// \r, \x1b, \u0085, \u2028, \xff) and backslashes doubled; printable text stays as it is.
void AppendEscaped(std::string& out, std::string_view text);

// Appends the values in their default text forms, with a space between two neighbouring
// values when neither is a text (used by Fatal).
void Sprint(std::string& out, std::span<const Arg> args);

// A format parsed once: runs of literal text and directives. Formatting it walks the
// pieces and parses nothing; the templates keep their layouts in this form.
class CompiledFormat {
 public:
  explicit CompiledFormat(std::string_view format);
  void Format(std::string& out, std::span<const Arg> args) const;

 private:
  struct Piece {
    std::string literal;  // used when isDirective is false
    Directive directive;
    bool isDirective = false;
  };
  std::vector<Piece> pieces_;
};

}  // namespace logging
