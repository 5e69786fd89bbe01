// logging::LineWriter: one whole line per write.
#include "logging/line_writer.h"

#include <chrono>
#include <cstdio>

#include "platform/os.h"

namespace logging {

const std::shared_ptr<Stream>& StandardError() {
  // Never destroyed, so that code running during the process's exit can still log.
  static const auto& stream =
      *new std::shared_ptr<Stream>(std::make_shared<StandardErrorStream>());
  return stream;
}

base::Error LineWriter::Output(int /*calldepth*/, std::string_view text) const {
  char header[32];
  std::string_view headerText;
  if (header_ == Header::LocalDateTime) {
    platform::CivilTime t = platform::LocalTime(std::chrono::system_clock::now());
    int n = std::snprintf(header, sizeof header, "%04d/%02d/%02d %02d:%02d:%02d ", t.year,
                          t.month, t.day, t.hour, t.minute, t.second);
    headerText = std::string_view(header, static_cast<std::size_t>(n));
  }
  std::string_view newline = text.empty() || text.back() != '\n' ? "\n" : "";
  const std::string_view pieces[] = {prefix_, headerText, text, newline};
  return stream_->WriteLine(pieces);
}

}  // namespace logging
