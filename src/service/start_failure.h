// service::listenFailureCause: the line that tells an administrator why the service could
// not listen, after the CRITICAL "HTTP Serverfehler: ..." line.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "base/error.h"
#include "platform/os.h"

namespace service {

// The cause of a failed listen on `bind` (the option's "host:port") that an administrator
// can act on: the port is taken (by which program, where the system tells), it lies in a
// range the system reserves, or the address is not this machine's. Nothing for any other
// failure, such as a malformed address.
std::optional<std::string> listenFailureCause(const base::Error& error, std::string_view bind);

// The line for a cause, with the port and the host as the option names them.
std::optional<std::string> causeText(const platform::BindFailure& failure, std::uint16_t port, std::string_view host);

}  // namespace service
