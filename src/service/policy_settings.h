// service::applyPolicy: the administrator's policy values, which win over the command line.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "platform/policy.h"
#include "service/settings.h"

namespace service {

// Reads one value of the policy key by its name (platform::ReadPolicyValue; tests give
// their own).
using PolicyReader = std::function<platform::PolicyValue(std::string_view name)>;

struct PolicyResult {
  std::vector<std::string Settings::*> applied;  // the settings the policy gave
  base::Error err;                               // the first value that could not be used

  // What a start-up line adds to a setting's value to name its source: " (policy)" for a
  // value of the policy, nothing for one of the command line or the default.
  std::string_view sourceNote(std::string Settings::*setting) const;
};

// Puts the policy's values "Bind", "HrsProxy" and "HrsProxyRoutes" into `settings` in place
// of the options' (or the defaults) where the policy has them. An empty "HrsProxyRoutes"
// turns the routing file off; an empty "Bind" or "HrsProxy" is refused, since it would
// not keep the service's default but listen on port 80 of every interface, or reach no
// HRSProxy. The other values still apply when one fails.
PolicyResult applyPolicy(const PolicyReader& read, Settings& settings);

}  // namespace service
