// logging::SingleLine: the escaped substitute of a text from outside.
#include "logging/single_line.h"

#include <algorithm>

#include "logging/printf.h"

namespace logging {

namespace {

// Text that reads the same escaped: printable ASCII without backslashes, as nearly every
// request path is. It is logged as it is, without a copy.
bool escapesToItself(std::string_view text) {
  return std::all_of(text.begin(), text.end(), [](char c) { return c >= 0x20 && c < 0x7F && c != '\\'; });
}

}  // namespace

Arg SingleLine::Redacted() const {
  if (escapesToItself(text_)) return Arg(text_);
  escaped_.clear();
  AppendEscaped(escaped_, text_);
  return Arg(escaped_);
}

}  // namespace logging
