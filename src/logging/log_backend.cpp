// logging::LogBackend: the stream backend.
#include "logging/log_backend.h"

#include "logging/record.h"

namespace logging {

LogBackend::LogBackend(std::shared_ptr<Stream> stream, std::string prefix, Header header)
    : Logger(std::move(stream), std::move(prefix), header), f(Logger.stream()->Fd()) {}

base::Error LogBackend::Log(Level level, int calldepth, Record& record) {
  if (Color && f) {
    setConsoleTextAttribute(*f, colors[static_cast<int>(level)]);
    base::Error err = Logger.Output(calldepth + 2, record.Formatted(calldepth + 1));
    setConsoleTextAttribute(*f, 7);
    return err;
  }
  return Logger.Output(calldepth + 2, record.Formatted(calldepth + 1));
}

std::shared_ptr<LogBackend> CreateLogBackend(std::shared_ptr<Stream> stream, std::string prefix,
                                             Header header) {
  return std::make_shared<LogBackend>(std::move(stream), std::move(prefix), header);
}

bool setConsoleTextAttribute(platform::Handle f, std::uint16_t attribute) {
  return platform::SetConsoleTextAttribute(f, attribute);
}

}  // namespace logging
