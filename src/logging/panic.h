// logging::panic: stops the program for a fault in the program itself.
#pragma once

#include <string_view>

namespace logging {

// Writes "panic: " and the message to standard error and ends the process with status 2.
[[noreturn]] void panic(std::string_view message);

}  // namespace logging
