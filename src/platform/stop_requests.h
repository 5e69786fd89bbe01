// platform, for os_posix.cpp, os_windows.cpp and windows_service.cpp: making a stop request.
#pragma once

#include "platform/os.h"

namespace platform {

// Makes a stop request: the first stops the tokens' `first`, any later one their `again`.
// Safe from any thread; it never blocks for long.
void requestStop();

// The tokens that requestStop stops.
StopTokens stopTokens();

}  // namespace platform
