// service::checkPort: who holds the service's port, for the self-check.
#pragma once

#include <boost/asio/awaitable.hpp>

#include <string_view>

#include "service/check_line.h"

namespace service {

// Passes when a running copy of this service holds the port (it answers /version with our
// product); fails when the port is free (the service does not run) or another program
// holds it, named with its process id as a failed start names it.
boost::asio::awaitable<CheckLine> checkPort(std::string_view bind);

}  // namespace service
