// The HRSProxy's answers as the stand-in gives them, shared with the benchmarks' fast fake:
// WCS-like XML and the eight-digit length field of its frame.
#pragma once

#include <cstddef>
#include <cstdio>
#include <string>
#include <string_view>

namespace hrsproxy {

// What the version query's answer holds in `responsevalue`.
inline constexpr std::string_view kVersion = "2.3.1";

inline std::string wcsResponse(std::string_view value, std::string_view declared = "ISO-8859-15") {
  const std::string encoding = declared.empty() ? "" : " encoding=\"" + std::string(declared) + "\"";
  return "<?xml version=\"1.0\"" + encoding + "?>"
         "<p:wcsresponse version=\"1.0.0\" xmlns:p=\"http://www.wilken.de/wcs/WcsRequestResponse\">"
         "<responsecode>0</responsecode><responsevalue>" +
         std::string(value) + "</responsevalue></p:wcsresponse>";
}

inline std::string lengthField(std::size_t length) {
  char field[16];
  std::snprintf(field, sizeof field, "%08zu", length);
  return field;
}

}  // namespace hrsproxy
