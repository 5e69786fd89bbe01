// http::Request: one parsed HTTP request as the handlers see it.
#pragma once

#include <boost/beast/http/fields.hpp>

#include <string>

#include "platform/session_lookup.h"

namespace http {

struct Request {
  std::string method;         // as sent, case kept ("POST", "get", ...)
  std::string target;         // the request target as sent
  std::string path;           // the target's path, percent-decoded; used for routing
  std::string rawQuery;       // the target's query without '?', still encoded
  unsigned version = 11;      // 10 for HTTP/1.0, 11 for HTTP/1.1
  boost::beast::http::fields headers;
  std::string body;
  // The body was larger than the server reads (10 MiB) and was left unread; the
  // connection closes after the reply.
  bool bodyUnread = false;
  // The login session behind the connection, found once when it was accepted; null when
  // the server looks up no sessions. It lives as long as the connection.
  const platform::SessionLookupResult* session = nullptr;
};

}  // namespace http
