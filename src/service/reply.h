// service::Response and service::VersionInfo: the JSON replies of "/request" and "/version".
#pragma once

#include <cstdint>
#include <string>

#include "http/request.h"
#include "http/response_writer.h"

namespace service {

// The reply of POST /request; the outcome travels here, the HTTP status is always 200.
struct Response {
  std::int32_t StatusCode = 0;  // "status": 200, 400, 405, 520 to 525
  std::string Message;          // "message": short English description of the outcome
  std::string Xml;              // "xml": the HRSProxy's answer on success, else empty
};

// The reply of GET /version.
struct VersionInfo {
  std::string Product;      // "product"
  std::string Version;      // "version"
  std::string ReleaseDate;  // "release_date"
};

// The one version record, fixed data; the start-up lines show the same values.
extern const VersionInfo version;

std::string toJson(const Response& response);
std::string toJson(const VersionInfo& info);

// Writes `response` as the whole reply, as application/json with status 200, replacing
// any Content-Type set before. Logs the outcome at NOTICE.
void writeResponse(http::ResponseWriter& w, Response response);

// The handler of "/version": the same answer for every method, query and body; no log line.
void versionHandler(http::ResponseWriter& w, const http::Request& r);

}  // namespace service
