// logging::Rendering: a rendered record in three pieces.
#pragma once

#include <string>
#include <string_view>

namespace logging {

// The text around the message and the message itself, when the layout shows the message
// unchanged: the message is written from where it was built rather than copied into the
// line, which matters for a dump of a 100 MB answer. A layout that shows the message
// otherwise, or not at all, leaves `message` and `after` empty.
struct Rendering {
  std::string_view before;
  std::string_view message;
  std::string_view after;

  bool endsWith(char c) const {
    std::string_view last = !after.empty() ? after : !message.empty() ? message : before;
    return !last.empty() && last.back() == c;
  }
  std::string Text() const {
    std::string text;
    text.reserve(before.size() + message.size() + after.size());
    text.append(before).append(message).append(after);
    return text;
  }
};

}  // namespace logging
