// service::chooseHrsProxy: the HRSProxy of a request, the one option or the routing file's rule for its session.
#pragma once

#include <optional>
#include <string>

#include "platform/session_lookup.h"
#include "service/settings.h"

namespace service {

struct HrsProxyChoice {
  std::optional<std::string> address;  // nothing: no HRSProxy serves this request
  // With a routing file, the rule that matched: who may answer at a loopback address
  // (see checkHrsProxyOwner). Null without one.
  const Route* route = nullptr;
  // With a routing file, the DEBUG line for support: the session that asked, and the rule
  // that matched or that none did. Empty without one.
  std::string note;
};

// Without a routing file, the option's address, whoever asks. With one, the address of
// the first rule that the connection's session matches; a connection without a session
// (`session` null or not found) matches none.
HrsProxyChoice chooseHrsProxy(const Settings& settings, const platform::SessionLookupResult* session);

}  // namespace service
