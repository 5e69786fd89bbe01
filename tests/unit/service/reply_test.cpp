// Tests of the reply records: their JSON, writeResponse and versionHandler.
#include "service/reply.h"

#include <gtest/gtest.h>

namespace {

TEST(Reply, ResponseJsonHasEveryMemberInOrder) {
  // An empty xml is still written as a member, so a reader of the JSON finds the same three names
  // in every reply.
  EXPECT_EQ(service::toJson(service::Response{405, "Invalid HTTP method (allowed: POST)", ""}),
            R"json({"status":405,"message":"Invalid HTTP method (allowed: POST)","xml":""})json");
  EXPECT_EQ(service::toJson(service::Response{200, "OK", "<a>&</a>"}),
            R"json({"status":200,"message":"OK","xml":"\u003ca\u003e\u0026\u003c/a\u003e"})json");
}

TEST(Reply, VersionJson) {
  EXPECT_EQ(service::toJson(service::version),
            R"json({"product":"selvano-gkt-proxy","version":"1.0.3","release_date":"2016-09-08"})json");
}

TEST(Reply, WriteResponseReplacesTheContentType) {
  http::ResponseWriter w;
  // An earlier type is set on purpose, to show that it is replaced and not kept beside the new
  // one.
  w.Header().set("Content-Type", "text/html");
  service::writeResponse(w, service::Response{520, "Connection failed", ""});
  // The 520 belongs to the record and appears only in the JSON; the HTTP status stays 200 even for
  // a failure.
  EXPECT_EQ(w.Status(), 200);
  EXPECT_EQ(w.Header()["Content-Type"], "application/json");
  EXPECT_EQ(w.Body(), R"json({"status":520,"message":"Connection failed","xml":""})json");
}

TEST(Reply, VersionHandlerIgnoresTheRequest) {
  http::Request r;
  // The method, query and body would all matter to a handler that read them, yet the answer is the
  // plain version record.
  r.method = "DELETE";
  r.rawQuery = "x=1";
  r.body = "ignored";
  http::ResponseWriter w;
  service::versionHandler(w, r);
  EXPECT_EQ(w.Status(), 200);
  EXPECT_EQ(w.Header()["Content-Type"], "application/json");
  // Compared with toJson and not with fixed text, so a new version number has to be changed in
  // VersionJson alone.
  EXPECT_EQ(w.Body(), service::toJson(service::version));
}

}  // namespace
