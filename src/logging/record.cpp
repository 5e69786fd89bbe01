// logging::Record: the lazily built message and rendering.
#include "logging/record.h"

#include "logging/formatter.h"
#include "logging/printf.h"

namespace logging {

const std::string& Record::Message() {
  if (messageHolder != this) return messageHolder->Message();
  if (message) return *message;
  for (Arg& arg : args) arg = Redact(arg);
  message.emplace();
  message->reserve(fmt.size() + 16 * args.size());
  Sprintf(*message, fmt, args);
  return *message;
}

Rendering Record::Formatted(int calldepth) {
  if (formatted.empty() && formatter != nullptr) {
    formatted.reserve(128);  // one allocation for a usual line instead of a growth series
    messageAt = std::string::npos;
    formatter->FormatAround(calldepth + 1, *this, formatted, messageAt);
  }
  std::string_view text(formatted);
  if (messageAt == std::string::npos) return {text, {}, {}};
  return {text.substr(0, messageAt), Message(), text.substr(messageAt)};
}

}  // namespace logging
