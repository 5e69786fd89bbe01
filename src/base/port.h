// base::parsePort: a TCP port written as decimal digits, for every "host:port" the service reads.
#pragma once

#include <charconv>
#include <cstdint>
#include <optional>
#include <string_view>

namespace base {

inline bool isDigits(std::string_view text) {
  return !text.empty() && text.find_first_not_of("0123456789") == std::string_view::npos;
}

// Digits only (no sign, no blanks), at most 65535; anything else is no port number.
inline std::optional<std::uint16_t> parsePort(std::string_view text) {
  if (!isDigits(text)) return std::nullopt;
  unsigned value = 0;
  const auto [end, failure] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (failure != std::errc() || end != text.data() + text.size() || value > 65535) return std::nullopt;
  return static_cast<std::uint16_t>(value);
}

// A port that a connection can be made to: 1 to 65535 (0 only asks the system for any port).
inline bool isPortNumber(std::string_view text) {
  const std::optional<std::uint16_t> port = parsePort(text);
  return port && *port != 0;
}

}  // namespace base
