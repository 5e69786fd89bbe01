// service::diagnosisHeader: the facts of GET /version's X-Selvano-Diagnosis header, for the dialog's diagnosis.
#pragma once

#include <string>

#include "http/request.h"
#include "service/settings.h"

namespace service {

// The header's name. The version record itself stays as it is; the dialog reads the
// header beside it.
inline constexpr std::string_view diagnosisHeaderName = "X-Selvano-Diagnosis";

// What support needs beside the version, as a URL-encoded form (UTF-8, %20 for a blank):
// "hrsproxy" the HRSProxy this connection's requests go to (none when a routing file
// has no rule for its session), "user" the session's user when a routing file is used,
// and "logfile" the log file's path. No request's content.
//
// Nothing (an empty text: no header) for a request that a foreign page may have made:
// under a name re-pointed to this machine a page could read the header, and the user's
// name and the paths are not for other sites.
std::string diagnosisHeader(const http::Request& r, const Settings& settings);

}  // namespace service
