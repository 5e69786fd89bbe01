// service::Response and service::VersionInfo: the JSON replies of "/request" and "/version".
#include "service/reply.h"

#include <memory>

#include "logging/single_line.h"
#include "service/json_writer.h"
#include "service/service_log.h"

namespace service {

// The version is the project's (CMakeLists.txt), the one that the Windows program's version
// resource, the installer and the client library carry too.
const VersionInfo version{"selvano-gkt-proxy", SELVANO_VERSION, "2016-09-08"};

std::string toJson(const Response& response) {
  JsonObject json;
  json.Member("status", response.StatusCode).Member("message", response.Message).Member("xml", response.Xml);
  return std::move(json).Text();
}

std::string toJson(const VersionInfo& info) {
  return JsonObject()
      .Member("product", info.Product)
      .Member("version", info.Version)
      .Member("release_date", info.ReleaseDate)
      .Text();
}

void writeResponse(http::ResponseWriter& w, Response response) {
  // The message of 523 quotes the HRSProxy's length field.
  log.Notice("Writing response: %d (%s)\n", response.StatusCode, logging::SingleLine(response.Message));
  w.Header().set("Content-Type", "application/json");
  w.WriteOwned(toJson(response));
}

void versionHandler(http::ResponseWriter& w, const http::Request&) {
  // The record never changes: every reply shares one copy of its text.
  static const http::SharedBytes body = std::make_shared<const std::string>(toJson(version));
  w.Header().set("Content-Type", "application/json");
  w.WriteShared(body);
}

}  // namespace service
