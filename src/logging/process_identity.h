// logging: the process id and the program name that the pid and program verbs show.
#pragma once

#include <string>

namespace logging {

// Taken once, on first use (the subsystem's start-up makes that first use).
int pid();
const std::string& program();

}  // namespace logging
