// platform, Windows: the service side of the process, for os_windows.cpp.
#pragma once

namespace platform {

// Whether the service control manager started the process as its service.
bool runningAsService();

// Tells the service control manager that the service serves now, and takes stop requests.
void reportServiceRunning();

// Tells the service control manager that the service stopped with `status` (0: without
// error); nothing when the process does not run as a service.
void reportServiceStopped(int status);

}  // namespace platform
