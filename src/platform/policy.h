// platform::ReadPolicyValue: the values an administrator sets for the service by policy.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "base/error.h"

namespace platform {

// Where the values live, as administrators write it: the group policy's place for the
// service's settings, which only administrators and SYSTEM can write.
inline constexpr std::string_view kPolicyKey = "HKLM\\Software\\Policies\\Selvano\\GKT Proxy";

// A value's full name, as its errors name it.
inline std::string PolicyValuePath(std::string_view name) {
  return std::string(kPolicyKey) + "\\" + std::string(name);
}

// One value of the policy key: its text, or nothing when the key or the value is absent.
// An error for a value that is no text, or that cannot be read.
struct PolicyValue {
  std::optional<std::string> text;
  base::Error err;
};

// On Windows the value `name` of kPolicyKey, read anew at every call (REG_SZ as it is,
// REG_EXPAND_SZ with its variables expanded), from the 64-bit registry also in a 32-bit
// program. Elsewhere there is no such key: always nothing.
PolicyValue ReadPolicyValue(std::string_view name);

}  // namespace platform
