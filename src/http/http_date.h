// http::httpDate: a point in time in the form of the Date header.
#pragma once

#include <chrono>
#include <string>

namespace http {

// "Sun, 06 Nov 1994 08:49:37 GMT", always in UTC.
std::string httpDate(std::chrono::system_clock::time_point when);

}  // namespace http
