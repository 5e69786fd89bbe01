// logging: the process id and the program name, taken once.
#include "logging/process_identity.h"

#include "platform/os.h"

namespace logging {

int pid() {
  static const int value = platform::ProcessId();
  return value;
}

const std::string& program() {
  // Never destroyed, so that code running during the process's exit can still log.
  static const std::string& value = *new std::string(platform::ProgramName());
  return value;
}

}  // namespace logging
