// service::applyPolicy: policy values over the command line's.
#include "service/policy_settings.h"

#include <algorithm>
#include <array>

namespace service {

namespace {

// A row ties a policy value's name to the Settings member it replaces; applyPolicy takes the rows
// in table order, which decides whose error is reported.
struct PolicySetting {
  std::string_view valueName;  // as the policy template writes it
  std::string Settings::*setting;
  bool emptyAllowed;
};

const std::array<PolicySetting, 3> policySettings = {{
    {"Bind", &Settings::http_bind, false},
    {"HrsProxy", &Settings::hrsproxy, false},
    {"HrsProxyRoutes", &Settings::hrsproxy_routes, true},
}};

}  // namespace

std::string_view PolicyResult::sourceNote(std::string Settings::*setting) const {
  // Compares member pointers, not texts, so a policy value equal to the default still gets the
  // note.
  return std::find(applied.begin(), applied.end(), setting) != applied.end() ? " (policy)" : "";
}

PolicyResult applyPolicy(const PolicyReader& read, Settings& settings) {
  PolicyResult result;
  for (const PolicySetting& entry : policySettings) {
    platform::PolicyValue value = read(entry.valueName);
    base::Error err = std::move(value.err);
    // Only a value that is present but empty fails here; an absent one has no text and passes on
    // to the skip below.
    if (!err && value.text && value.text->empty() && !entry.emptyAllowed) {
      err = base::Error(platform::PolicyValuePath(entry.valueName) + ": empty");
    }
    if (err) {
      // A refused value leaves its setting as it was and out of `applied`.
      if (!result.err) result.err = std::move(err);
      continue;
    }
    if (!value.text) continue;
    settings.*entry.setting = std::move(*value.text);
    result.applied.push_back(entry.setting);
  }
  return result;
}

}  // namespace service
