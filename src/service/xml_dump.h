// service::xmlDumps: the lines that open and close each XML dump in the log.
#pragma once

#include <array>
#include <string_view>

namespace service {

// The request handler writes them around each dump, and the log's export looks for them to
// take the XML out: one list, so that a dump the handler writes is one the export finds.
struct XmlDumpMarkers {
  std::string_view start;
  std::string_view end;
};

inline constexpr XmlDumpMarkers requestDump{"===== REQUEST XML START =====", "===== REQUEST XML END ====="};
inline constexpr XmlDumpMarkers responseDump{"===== RESPONSE XML START =====", "===== RESPONSE XML END ====="};
inline constexpr std::array<XmlDumpMarkers, 2> xmlDumps{requestDump, responseDump};

}  // namespace service
