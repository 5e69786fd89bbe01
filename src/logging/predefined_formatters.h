// logging: the two predefined formatters, "%{message}" and the glog-like template.
#pragma once

#include <memory>

#include "logging/formatter.h"

namespace logging {

// Built once, on first use or at the subsystem's start-up.
const std::shared_ptr<const Formatter>& DefaultFormatter();
const std::shared_ptr<const Formatter>& GlogFormatter();

}  // namespace logging
