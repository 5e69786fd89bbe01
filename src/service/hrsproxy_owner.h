// service::checkHrsProxyOwner: whether a routed session's request may go to the account that answers at its HRSProxy's port.
#pragma once

#include <string>
#include <vector>

#include "base/error.h"
#include "platform/session_lookup.h"

namespace service {

// On a shared machine any account may listen on a free loopback port, for example while a
// user's HRSProxy is not running. So the request goes only to a socket of the session's
// own account, of a privileged account (which could act as anyone anyway), or of an
// account that the rule trusts. The error names the owner found, for the DEBUG line.
base::Error checkHrsProxyOwner(const platform::SocketOwnerResult& found, const platform::ClientSession& session,
                               const std::vector<std::string>& trusted);

}  // namespace service
