// http::makeReply: the HTTP message a handler's reply writer describes.
#include "http/reply_message.h"

#include <boost/beast/http/field.hpp>
#include <boost/beast/http/rfc7230.hpp>

#include <chrono>
#include <string>
#include <utility>

#include "http/content_sniffer.h"
#include "http/http_date.h"

namespace http {

namespace {

namespace bhttp = boost::beast::http;

// 1xx, 204 and 304 replies carry no body and no length.
bool mayHaveBody(int status) { return status >= 200 && status != 204 && status != 304; }

// The value is read as a comma-separated list and compared without regard to case, so "upgrade,
// Close" asks to close too.
bool handlerAsksToClose(const bhttp::fields& headers) {
  auto connection = headers.find(bhttp::field::connection);
  return connection != headers.end() && bhttp::token_list(connection->value()).exists("close");
}

void setConnection(Reply& reply, bool keepAlive, unsigned requestVersion) {
  // Beast goes by the reply's own version, so that must be set first: at 11 a kept connection
  // needs no token, and a closing one gets "close".
  reply.keep_alive(keepAlive);
  // A 1.0 client keeps the connection only when told so in words.
  if (keepAlive && requestVersion == 10) reply.set(bhttp::field::connection, "keep-alive");
}

}  // namespace

Reply makeReply(ResponseWriter& w, const Request& r, bool requestKeepsAlive) {
  // Worked out before the headers are moved out of the writer below. Body bytes left unread would
  // otherwise be taken for the start of the next request.
  const bool closes = !requestKeepsAlive || r.bodyUnread || handlerAsksToClose(w.Header());
  Reply reply;
  // Replaces all fields of the reply, so the server's own are added only afterwards.
  static_cast<bhttp::fields&>(reply) = std::move(w.Header());
  reply.version(11);
  reply.result(static_cast<unsigned>(w.Status()));
  if (reply.find(bhttp::field::date) == reply.end()) {
    reply.set(bhttp::field::date, httpDate(std::chrono::system_clock::now()));
  }
  if (mayHaveBody(w.Status())) {
    if (reply.find(bhttp::field::content_type) == reply.end()) {
      reply.set(bhttp::field::content_type, sniffContentType(w.Body()));
    }
    // Taken while the writer still holds the body: TakeBody leaves it empty, and the length would
    // come out as 0.
    reply.content_length(w.Body().size());
    if (r.method != "HEAD") reply.body() = w.TakeBody();
  }
  setConnection(reply, !closes, r.version);
  return reply;
}

std::string replyHead(const Reply& reply) {
  const std::string_view reason = reply.reason();
  std::string head;
  head.reserve(256);
  head.append("HTTP/1.1 ").append(std::to_string(reply.result_int())).append(" ").append(reason).append("\r\n");
  for (const auto& field : reply) {
    head.append(field.name_string()).append(": ").append(field.value()).append("\r\n");
  }
  head.append("\r\n");
  return head;
}

Reply plainReply(int status) {
  Reply reply;
  reply.version(11);
  reply.result(static_cast<unsigned>(status));
  reply.set(bhttp::field::content_type, "text/plain; charset=utf-8");
  // The reason is the standard text of the status set above, so 404 gives the body "404 Not Found"
  // and a length of 13.
  reply.body().Append(std::to_string(status) + " " + std::string(reply.reason()));
  reply.content_length(reply.body().View().size());
  reply.keep_alive(false);
  return reply;
}

}  // namespace http
