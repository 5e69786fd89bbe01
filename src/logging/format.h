// logging templates: the parser that turns a template into a stringFormatter.
#pragma once

#include <memory>
#include <string_view>

#include "base/error.h"
#include "logging/formatter.h"

namespace logging {

struct FormatterOrError {
  std::shared_ptr<const Formatter> formatter;  // empty on failure
  base::Error err;
};

// NewStringFormatter: parses a template; fails with "logger: invalid log format: " and the
// template when it holds no verb, "logger: unknown variable: " and the name for a verb name
// not in fmtVerbs, or the error of the sample rendering.
FormatterOrError NewStringFormatter(std::string_view format);

// MustStringFormatter: the same for templates fixed in the program; on failure it stops the
// program (standard error "panic: Failed to initialized string formatter: " and the error's
// text, exit status 2).
std::shared_ptr<const Formatter> MustStringFormatter(std::string_view format);

}  // namespace logging
