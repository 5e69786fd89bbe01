// http::serveSession: one client connection, from its first request to its close.
//
// The session loops: wait for a request, read its header, check it, read its body, let
// the router's handler answer, write the reply. Every step that waits on the client has
// its time limit set right before it; expiry closes the connection without a reply. The
// ways out: the client closed (normal), a step failed or expired, a request was refused,
// the reply closes the connection, or the server stops. Last of all the sending side is
// shut down and what the client still sends is drained for a moment, so that it can read
// the last reply.
#include "http/session.h"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/buffer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http/error.hpp>
#include <boost/beast/http/parser.hpp>
#include <boost/beast/http/read.hpp>
#include <boost/beast/http/string_body.hpp>

#include <algorithm>
#include <array>
#include <cstdint>
#include <exception>
#include <string_view>
#include <utility>

#include "base/ascii.h"
#include "http/connection_deadline.h"
#include "http/graceful_stop.h"
#include "http/host_header.h"
#include "http/reply_message.h"
#include "http/request_target.h"
#include "http/transfer_coding.h"

namespace http {

namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace bhttp = beast::http;
using boost::system::error_code;
using RequestParser = bhttp::request_parser<bhttp::string_body>;

// Every wait reports its error as a value; a closed or silent peer is no exception.
constexpr auto asResult = asio::as_tuple(asio::use_awaitable);

constexpr std::uint64_t maxBodySize = 10 * 1024 * 1024;
constexpr std::uint32_t maxHeaderSize = 64 * 1024;
// The read buffer holds a header, or a chunk's header and trailer, never more: the parser
// bounds only the request's own header, and a trailer's fields would otherwise grow
// without end (and a field of 64 KiB or more makes the parser throw).
constexpr std::size_t maxBufferedInput = maxHeaderSize;
// What the wait for a request's first bytes reads at once; an idle connection holds no more.
constexpr std::size_t firstReadSize = 1024;
// A read buffer that grew larger for one request is given back before the next wait.
constexpr std::size_t keptBufferSize = 16 * 1024;

// ---------------------------------------------------------------------------------------
// Helpers

// The peer went away, a step ran out of time (its deadline closed the socket) or the socket
// failed: nobody is left to answer.
bool connectionLost(const error_code& error) {
  return error == bhttp::error::end_of_stream || error == bhttp::error::partial_message ||
         error.category() != bhttp::make_error_code(bhttp::error::bad_target).category();
}

unsigned refusalStatus(const error_code& parseError) {
  const bool tooLarge = parseError == bhttp::error::header_limit || parseError == bhttp::error::buffer_overflow;
  return tooLarge ? 431 : 400;
}

bool announcesLargeBody(const RequestParser& parser) {
  return parser.content_length() && *parser.content_length() > maxBodySize;
}

bool expectsContinue(const RequestParser::value_type& header) {
  return header.version() == 11 && base::ascii::equalsIgnoringCase(header[bhttp::field::expect], "100-continue");
}

// The status a request is refused with before its body is read, or 0.
unsigned checkHeader(const RequestParser::value_type& header) {
  if (checkHost(header, header.version(), header.target())) return 400;
  return transferCodingRefusal(header);
}

Request toRequest(RequestParser::value_type&& message, RequestTarget&& target, bool bodyUnread) {
  Request r;
  r.method = message.method_string();
  r.target = message.target();
  r.path = std::move(target.path);
  r.rawQuery = std::move(target.rawQuery);
  r.version = message.version();
  r.body = std::move(message.body());
  r.headers = std::move(static_cast<bhttp::fields&>(message));
  r.bodyUnread = bodyUnread;
  return r;
}

// ---------------------------------------------------------------------------------------
// Session

class Session {
 public:
  Session(asio::ip::tcp::socket socket, const Router& router, const TimeLimits& limits,
          GracefulStop::Connection& stoppable)
      : socket_(std::move(socket)), router_(router), limits_(limits), stoppable_(stoppable) {}

  asio::awaitable<void> run();
  // Whether a reply can still go out: none has begun and the socket is open.
  bool canReply() const { return !writing_ && socket_.is_open(); }
  asio::awaitable<void> refuse(unsigned status);

 private:
  asio::awaitable<bool> awaitRequest();
  asio::awaitable<error_code> readHeader(RequestParser& parser);
  asio::awaitable<error_code> readBody(RequestParser& parser, bool& bodyUnread);
  asio::awaitable<Reply> handle(Request& r, bool keepAlive);
  asio::awaitable<error_code> write(std::string_view bytes);
  asio::awaitable<error_code> write(Reply& reply);
  asio::awaitable<void> closeAfterReply();

  asio::ip::tcp::socket socket_;
  ConnectionDeadline deadline_{socket_};
  beast::flat_buffer buffer_{maxBufferedInput};
  const Router& router_;
  const TimeLimits& limits_;
  GracefulStop::Connection& stoppable_;
  bool writing_ = false;
};

// Waits for the first bytes of the next request. False when the client closed or stayed
// silent past the idle limit, or the server stops.
asio::awaitable<bool> Session::awaitRequest() {
  if (buffer_.capacity() > keptBufferSize) buffer_.shrink_to_fit();
  if (stoppable_.Stopping()) co_return false;
  deadline_.ExpiresAfter(limits_.idle);
  stoppable_.SetPhase(GracefulStop::Phase::AwaitingRequest);
  const auto [error, count] = co_await socket_.async_read_some(buffer_.prepare(firstReadSize), asResult);
  stoppable_.SetPhase(GracefulStop::Phase::Request);
  buffer_.commit(count);
  co_return !error;
}

// Parses the header from the bytes at hand, and reads more only when it is not all here:
// most requests arrive whole with their first read, and parsing them in place spares an
// asynchronous operation per request.
asio::awaitable<error_code> Session::readHeader(RequestParser& parser) {
  error_code error;
  buffer_.consume(parser.put(buffer_.data(), error));
  if (error != bhttp::error::need_more) co_return error;
  const auto [readError, count] = co_await bhttp::async_read_header(socket_, buffer_, parser, asResult);
  co_return readError;
}

// Reads the body of a request that announced one it may send; a body that grows beyond
// what the server reads is left unread.
asio::awaitable<error_code> Session::readBody(RequestParser& parser, bool& bodyUnread) {
  if (expectsContinue(parser.get())) {
    if (const error_code error = co_await write("HTTP/1.1 100 Continue\r\n\r\n")) co_return error;
  }
  parser.body_limit(maxBodySize);
  while (!parser.is_done()) {
    deadline_.ExpiresAfter(limits_.progress);
    const auto [error, count] = co_await bhttp::async_read_some(socket_, buffer_, parser, asResult);
    if (error == bhttp::error::body_limit) {
      bodyUnread = true;
      parser.get().body().clear();
      co_return error_code();
    }
    if (error) co_return error;
  }
  co_return error_code();
}

// The handler's reply; a handler that throws (bad_alloc included) gets the plain 500.
asio::awaitable<Reply> Session::handle(Request& r, bool keepAlive) {
  ResponseWriter w;
  try {
    co_await router_.Serve(w, r);
    co_return makeReply(w, r, keepAlive);
  } catch (...) {
  }
  co_return plainReply(500);
}

asio::awaitable<error_code> Session::write(std::string_view bytes) {
  deadline_.ExpiresAfter(limits_.progress);
  const auto [error, count] = co_await asio::async_write(socket_, asio::buffer(bytes.data(), bytes.size()), asResult);
  co_return error;
}

// Writes the reply's head and body piece by piece, so that the limit is on each piece: a
// slow reader that keeps reading is served, one that stops is not. (Beast's generic
// serializer costs more than the write of a small reply itself.)
asio::awaitable<error_code> Session::write(Reply& reply) {
  writing_ = true;
  const std::string head = replyHead(reply);
  const std::string& body = reply.body();
  for (std::size_t sent = 0; sent < head.size() + body.size();) {
    const std::size_t headSent = std::min(sent, head.size());
    const std::array<asio::const_buffer, 2> unsent = {
        asio::buffer(head.data() + headSent, head.size() - headSent),
        asio::buffer(body.data() + (sent - headSent), body.size() - (sent - headSent))};
    deadline_.ExpiresAfter(limits_.progress);
    const auto [error, count] = co_await socket_.async_write_some(unsent, asResult);
    if (error) co_return error;
    sent += count;
  }
  writing_ = false;
  co_return error_code();
}

// Ends the sending side and drops what the client still sends for a moment, so that the
// client reads the last reply before the connection goes.
asio::awaitable<void> Session::closeAfterReply() {
  stoppable_.SetPhase(GracefulStop::Phase::Closing);
  error_code ignored;
  socket_.shutdown(asio::ip::tcp::socket::shutdown_send, ignored);
  deadline_.ExpiresAfter(limits_.drain);
  for (;;) {
    buffer_.clear();
    const auto [error, count] = co_await socket_.async_read_some(buffer_.prepare(firstReadSize), asResult);
    if (error) break;
  }
  socket_.close(ignored);
}

asio::awaitable<void> Session::refuse(unsigned status) {
  Reply reply = plainReply(static_cast<int>(status));
  if (!co_await write(reply)) co_await closeAfterReply();
}

asio::awaitable<void> Session::run() {
  for (;;) {
    if (buffer_.size() == 0 && !co_await awaitRequest()) co_return;
    RequestParser parser;
    parser.header_limit(maxHeaderSize);
    parser.body_limit(boost::none);  // the announced length is judged after the header
    deadline_.ExpiresAfter(limits_.header);
    if (const error_code error = co_await readHeader(parser)) {
      if (!connectionLost(error)) co_await refuse(refusalStatus(error));
      co_return;
    }
    RequestTarget target;
    if (parseRequestTarget(parser.get().target(), target)) co_return co_await refuse(400);
    if (const unsigned status = checkHeader(parser.get())) co_return co_await refuse(status);

    bool bodyUnread = announcesLargeBody(parser);
    if (!bodyUnread && !parser.is_done()) {
      if (const error_code error = co_await readBody(parser, bodyUnread)) {
        if (!connectionLost(error)) co_await refuse(refusalStatus(error));
        co_return;
      }
    }
    deadline_.ExpiresNever();  // the handler may wait long for the HRSProxy; the client may wait too
    const bool keepAlive = parser.keep_alive();
    Request r = toRequest(parser.release(), std::move(target), bodyUnread);
    Reply reply = co_await handle(r, keepAlive);
    if (stoppable_.Stopping()) reply.keep_alive(false);  // this reply is the connection's last
    if (co_await write(reply)) co_return;
    if (!reply.keep_alive()) co_return co_await closeAfterReply();
  }
}

}  // namespace

asio::awaitable<void> serveSession(asio::ip::tcp::socket socket, const Router* router, const TimeLimits* limits,
                                   GracefulStop::Connection& stoppable) {
  Session session(std::move(socket), *router, *limits, stoppable);
  bool failed = false;
  try {
    co_await session.run();
  } catch (...) {
    failed = true;
  }
  // A connection that the stop cut gets no reply: its coroutine is cancelled.
  const bool cut = (co_await asio::this_coro::cancellation_state).cancelled() != asio::cancellation_type::none;
  if (failed && !cut && session.canReply()) co_await session.refuse(500);
}

}  // namespace http
