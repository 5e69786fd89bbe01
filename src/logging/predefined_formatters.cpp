// logging: the two predefined formatters, built once and never destroyed.
#include "logging/predefined_formatters.h"

#include "logging/format.h"

namespace logging {

const std::shared_ptr<const Formatter>& DefaultFormatter() {
  static const auto& formatter = *new std::shared_ptr<const Formatter>(MustStringFormatter("%{message}"));
  return formatter;
}

const std::shared_ptr<const Formatter>& GlogFormatter() {
  static const auto& formatter = *new std::shared_ptr<const Formatter>(
      MustStringFormatter("%{level:.1s}%{time:0102 15:04:05.999999} %{pid} %{shortfile}] %{message}"));
  return formatter;
}

}  // namespace logging
