// logging::panic: the message on standard error, status 2.
#include "logging/panic.h"

#include <string>

#include "platform/os.h"

namespace logging {

void panic(std::string_view message) {
  std::string line = "panic: ";
  line += message;
  line += '\n';
  std::string_view piece(line);
  (void)platform::WritePieces(platform::StandardError(), {&piece, 1});
  platform::Exit(2);
}

}  // namespace logging
