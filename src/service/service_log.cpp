// The service's one logger.
#include "service/service_log.h"

namespace service {

constinit logging::Logger log = logging::MustGetLogger("selvano-gkt-proxy");

}  // namespace service
