// service::runSelfCheck: the -check option, the checks an operator would make, one line each.
#pragma once

#include <string>
#include <vector>

#include "service/check_line.h"
#include "service/settings.h"

namespace service {

// Runs every check with the options given (`-check -hrsproxy=...` checks that address):
// the program and its build, the Windows service where there is one, the log file, the
// service's port, the routing file when one is given, and the HRSProxy. Writes nothing to
// the log.
std::vector<CheckLine> selfCheck(const Settings& settings);

// The report: a heading, one line per check ("OK      ..." or "FEHLER  ..."), and the result.
std::string checkReport(const std::vector<CheckLine>& lines);

// Prints the report to standard output; the exit status: 0 when every check passed, 1
// otherwise, for a deployment tool or monitoring.
int runSelfCheck(const Settings& settings);

}  // namespace service
