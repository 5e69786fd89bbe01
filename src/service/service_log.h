// The service's one logger, `log`, for the module "selvano-gkt-proxy".
#pragma once

#include "logging/logger.h"

namespace service {

// Constant-initialised, so it is usable from any code, also during static initialisation.
// Inside namespace service it is named unqualified: log.Notice("...").
extern logging::Logger log;

}  // namespace service
