// service::parseOptions: the command-line options "hrsproxy", "hrsproxy-routes", "bind", "check" and "export-log".
#pragma once

#include <span>
#include <string>
#include <string_view>

#include "service/settings.h"

namespace service {

enum class OptionsOutcome { Parsed, HelpRequested, Invalid };

struct OptionsResult {
  OptionsOutcome outcome = OptionsOutcome::Parsed;
  std::string error;  // for Invalid: the text printed before the usage summary
};

// Parses the arguments after the program name into `settings`. An option is written with
// one or two dashes, its value after "=" or as the next argument; a later occurrence
// overrides an earlier one; parsing stops at the first argument that is not an option
// (and after "--"), the rest is ignored.
OptionsResult parseOptions(std::span<const std::string_view> args, Settings& settings);

// "Usage of <program>:" and the options in alphabetical order, each with its value type,
// usage text and default (none for an option that is empty unless given).
std::string usageText(std::string_view program);

}  // namespace service
