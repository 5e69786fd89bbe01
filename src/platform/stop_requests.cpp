// platform, for os_posix.cpp, os_windows.cpp and windows_service.cpp: making a stop request.
#include "platform/stop_requests.h"

#include <stop_token>

namespace platform {

namespace {

std::stop_source firstRequest;
std::stop_source laterRequest;

}  // namespace

void requestStop() {
  if (!firstRequest.request_stop()) laterRequest.request_stop();
}

StopTokens stopTokens() { return {firstRequest.get_token(), laterRequest.get_token()}; }

}  // namespace platform
