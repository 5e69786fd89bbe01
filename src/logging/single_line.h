// logging::SingleLine: a log value from outside the service that must stay on its record's line.
#pragma once

#include <string>
#include <string_view>

#include "logging/arg.h"

namespace logging {

// Text that a client or a peer chose (a request path, an origin, a Host header, bytes of
// the HRSProxy), logged inside a one-line record. Its line breaks and other control
// characters are written escaped (\r, \n, \x1b, ...) and its backslashes doubled, so no
// such text can end the record's line and put a forged record after it. Records that
// frame a dump between marker lines take the text as it is instead.
//
// It is a Redactor, so the escaping happens only when a destination builds the message:
// a disabled call costs nothing more. Like every log value it views its text, which must
// live until the log call returns.
class SingleLine final : public Redactor {
 public:
  explicit SingleLine(std::string_view text) : text_(text) {}

  Arg Redacted() const override;

 private:
  std::string_view text_;
  mutable std::string escaped_;  // the escaped copy the substitute views
};

}  // namespace logging
