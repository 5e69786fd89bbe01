// http::ResponseWriter: what a handler fills in; the session turns it into the reply.
#pragma once

#include <boost/beast/http/fields.hpp>

#include <string>
#include <string_view>

namespace http {

// Handlers never see the socket: they set headers, a status and body bytes here, and the
// session writes the reply after the handler returns. A header set to "" is sent with an
// empty value. When no Content-Type was set at all, the body is labelled from its first
// bytes (plain text gives "text/plain; charset=utf-8").
class ResponseWriter {
 public:
  boost::beast::http::fields& Header() { return headers_; }
  const boost::beast::http::fields& Header() const { return headers_; }

  // The first call wins; without one, the status is 200.
  void WriteHeader(int status) {
    if (status_ == 0) status_ = status;
  }
  void Write(std::string_view bytes) {
    if (status_ == 0) status_ = 200;
    body_.append(bytes);
  }

  int Status() const { return status_ == 0 ? 200 : status_; }
  const std::string& Body() const { return body_; }
  std::string& Body() { return body_; }

 private:
  boost::beast::http::fields headers_;
  std::string body_;
  int status_ = 0;
};

}  // namespace http
