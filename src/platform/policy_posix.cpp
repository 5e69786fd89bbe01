// platform::ReadPolicyValue on POSIX, which has no policy registry.
#include "platform/policy.h"

namespace platform {

PolicyValue ReadPolicyValue(std::string_view) { return {}; }

}  // namespace platform
