// platform, Windows: the service side of the process, for os_windows.cpp.
#pragma once

namespace platform {

// Tells the service control manager that the service stopped with `status` (0: without
// error); nothing when the process does not run as a service.
void reportServiceStopped(int status);

}  // namespace platform
