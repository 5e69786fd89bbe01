// http::ResponseWriter: what a handler fills in; the session turns it into the reply.
#pragma once

#include <boost/beast/http/fields.hpp>

#include <string>
#include <string_view>
#include <utility>

#include "http/reply_body.h"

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
    startBody();
    body_.Append(bytes);
  }
  // The same for bytes the caller gives up: a large body is then never held twice.
  void WriteOwned(std::string&& bytes) {
    startBody();
    body_.Append(std::move(bytes));
  }
  // The body is `bytes`, shared with every other reply that sends them.
  void WriteShared(SharedBytes bytes) {
    startBody();
    body_.Share(std::move(bytes));
  }

  int Status() const { return status_ == 0 ? 200 : status_; }
  std::string_view Body() const { return body_.View(); }
  // Hands the body over to the reply; the writer's body is empty afterwards.
  ReplyBody TakeBody() { return std::exchange(body_, ReplyBody()); }

 private:
  void startBody() {
    if (status_ == 0) status_ = 200;
  }

  boost::beast::http::fields headers_;
  ReplyBody body_;
  int status_ = 0;
};

}  // namespace http
