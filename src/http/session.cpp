// http::serveSession: one client connection, from its first request to its close.
//
// The session loops: wait for a request, read its header, check it, read its body, let
// the router's handler answer, write the reply. Every step that waits on the client has
// its time limit set right before it; expiry closes the connection without a reply. The
// ways out: the client closed (normal), a step failed or expired, a request was refused,
// the reply closes the connection, or the server stops. Last of all the sending side is
// shut down and what the client still sends is drained for a moment, so that it can read
// the last reply. Refusals, expired limits and exceptions are reported to the server's
// events, with the client's address.
// Given a session lookup, the session starts by asking the system once who connected; each
// of its requests carries the answer.
#include "http/session.h"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/bind_cancellation_slot.hpp>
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
#include <chrono>
#include <cstdint>
#include <exception>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>

#include "base/ascii.h"
#include "base/exception_text.h"
#include "http/blocking_calls.h"
#include "http/connection_deadline.h"
#include "http/host_header.h"
#include "http/listen_address.h"
#include "http/open_connections.h"
#include "http/reply_message.h"
#include "http/request_target.h"
#include "http/tcp_endpoint.h"
#include "http/time_limits.h"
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
// Empty lines skipped before a request line (RFC 9112, section 2.2: some clients send
// CRLF after a POST body). More are refused, so that a client cannot hold the connection
// with empty lines alone.
constexpr int maxLeadingEmptyLines = 4;
// The operator's word for a header cut at the minimum rate (headerMinBytesPerSecond).
constexpr std::string_view headerTooSlow = "header slower than 500 bytes/s";
static_assert(headerMinBytesPerSecond == 500);

// ---------------------------------------------------------------------------------------
// Helpers

// The peer went away, a step ran out of time (its deadline closed the socket) or the socket
// failed: nobody is left to answer.
bool connectionLost(const error_code& error) {
  return error == bhttp::error::end_of_stream || error == bhttp::error::partial_message ||
         error.category() != bhttp::make_error_code(bhttp::error::bad_target).category();
}

// Why a request is refused, for the operator, beside the status sent to the client. It is
// passed to the coroutine that refuses as a named value: GCC 12 destroys some temporaries
// of a co_await expression twice.
struct Refusal {
  unsigned status = 0;  // 0: not refused
  std::string reason;
};

Refusal parseRefusal(const error_code& parseError) {
  if (parseError == bhttp::error::header_limit || parseError == bhttp::error::buffer_overflow) {
    return {431, "header larger than " + std::to_string(maxHeaderSize / 1024) + " KiB"};
  }
  return {400, parseError.message()};
}

bool announcesLargeBody(const RequestParser& parser) {
  return parser.content_length() && *parser.content_length() > maxBodySize;
}

bool expectsContinue(const RequestParser::value_type& header) {
  return header.version() == 11 && base::ascii::equalsIgnoringCase(header[bhttp::field::expect], "100-continue");
}

// The refusal of a request before its body is read, if any.
Refusal checkHeader(const RequestParser::value_type& header) {
  if (base::Error error = checkHost(header, header.version(), header.target())) return {400, error.Text()};
  switch (transferCodingRefusal(header)) {
    case 0:
      return {};
    case 501:
      return {501, "Transfer-Encoding other than chunked"};
    default:
      return {400, "chunked before another Transfer-Encoding"};
  }
}

// "30 s", or "300 ms" for limits that the tests shorten.
std::string limitText(std::chrono::milliseconds limit) {
  if (limit.count() % 1000 == 0) return std::to_string(limit.count() / 1000) + " s";
  return std::to_string(limit.count()) + " ms";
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
  Session(asio::ip::tcp::socket socket, const asio::ip::tcp::endpoint& client, const Router& router,
          const TimeLimits& limits, ServerEvents& events, OpenConnections::Connection& registration,
          const platform::SessionLookup* sessions)
      : socket_(std::move(socket)), client_(client), router_(router), limits_(limits), events_(events),
        registration_(registration), sessions_(sessions) {}

  asio::awaitable<void> run();
  // An exception ended the session: reported, and answered with 500 while a reply can
  // still go out (none has begun and the socket is open).
  asio::awaitable<void> fail(const std::exception_ptr& thrown);
  // Reports the close when a time limit that the operator should hear of ended the session.
  void reportExpiredLimit();

 private:
  // The step that begins now must end within limit; `step` names it for the operator,
  // or is empty when its expiry is a normal end.
  void expiresAfter(std::chrono::milliseconds limit, std::string_view step);
  // The same for a step that must end at `deadline`; `shownLimit`, if not zero, follows
  // `step` in the operator's line.
  void expiresAt(ConnectionDeadline::Clock::time_point deadline, std::string_view step, std::chrono::milliseconds shownLimit);
  void report(ServerEvent event, std::string_view reason);
  asio::awaitable<void> refuse(const Refusal& refusal);
  asio::awaitable<void> replyAndClose(unsigned status);
  asio::awaitable<bool> awaitRequest();
  asio::awaitable<error_code> skipEmptyLines();
  asio::awaitable<error_code> readHeader(RequestParser& parser);
  asio::awaitable<error_code> readBody(RequestParser& parser, bool& bodyUnread);
  asio::awaitable<Reply> handle(Request& r, bool keepAlive);
  asio::awaitable<error_code> write(std::string_view bytes);
  asio::awaitable<error_code> write(Reply& reply);
  asio::awaitable<void> closeAfterReply();
  asio::awaitable<void> findSession();
  bool claimPlace();

  asio::ip::tcp::socket socket_;
  const asio::ip::tcp::endpoint client_;
  ConnectionDeadline deadline_{socket_};
  beast::flat_buffer buffer_{maxBufferedInput};
  const Router& router_;
  const TimeLimits& limits_;
  ServerEvents& events_;
  OpenConnections::Connection& registration_;
  const platform::SessionLookup* sessions_;
  std::optional<platform::SessionLookupResult> session_;  // looked up once, when sessions_ is given
  bool writing_ = false;
  bool requested_ = false;  // a request has begun on this connection
  std::string_view step_;
  std::chrono::milliseconds stepLimit_{0};
};

void Session::expiresAfter(std::chrono::milliseconds limit, std::string_view step) {
  deadline_.ExpiresAfter(limit);
  step_ = step;
  stepLimit_ = limit;
}

void Session::expiresAt(ConnectionDeadline::Clock::time_point deadline, std::string_view step,
                        std::chrono::milliseconds shownLimit) {
  deadline_.ExpiresAt(deadline);
  step_ = step;
  stepLimit_ = shownLimit;
}

void Session::report(ServerEvent event, std::string_view reason) {
  events_.Report(event, describeAddress(client_), reason);
}

void Session::reportExpiredLimit() {
  if (deadline_.Expired() && !step_.empty()) {
    report(ServerEvent::TimedOut, stepLimit_.count() != 0 ? std::string(step_) + " " + limitText(stepLimit_) : std::string(step_));
  }
}

// Waits for the first bytes of the next request. False when the client closed or stayed
// silent past the idle limit, or the server stops or needs the room.
asio::awaitable<bool> Session::awaitRequest() {
  if (buffer_.capacity() > keptBufferSize) buffer_.shrink_to_fit();
  if (registration_.Stopping()) co_return false;
  // A connection kept open after its requests is closed routinely; one that never sent
  // a request is worth a line.
  expiresAfter(limits_.idle, requested_ ? "" : "no request within");
  registration_.SetPhase(OpenConnections::Phase::AwaitingRequest);
  const auto [error, count] = co_await socket_.async_read_some(
      buffer_.prepare(firstReadSize), asio::bind_cancellation_slot(registration_.IdleSlot(), asResult));
  registration_.SetPhase(OpenConnections::Phase::Header);
  registration_.SetHeaderBytes(count);
  buffer_.commit(count);
  co_return !error;
}

// Drops the empty lines before a request line, reading more while nothing else is at
// hand; too many are a bad request. Called only when the input at hand begins with one.
asio::awaitable<error_code> Session::skipEmptyLines() {
  for (int skipped = 0;;) {
    const std::string_view input(static_cast<const char*>(buffer_.data().data()), buffer_.size());
    const std::size_t lineEnd = input.starts_with("\r\n") ? 2 : input.starts_with('\n') ? 1 : 0;
    if (lineEnd != 0) {
      if (++skipped > maxLeadingEmptyLines) co_return bhttp::error::bad_line_ending;
      buffer_.consume(lineEnd);
      continue;
    }
    if (!input.empty() && input != "\r") co_return error_code();
    const auto [error, count] = co_await socket_.async_read_some(
        buffer_.prepare(firstReadSize), asio::bind_cancellation_slot(registration_.IdleSlot(), asResult));
    if (error) co_return error;
    buffer_.commit(count);
  }
}

// Parses the header from the bytes at hand, and reads more only when it is not all here:
// most requests arrive whole with their first read, and parsing them in place spares an
// asynchronous operation per request. A header that is not all here must keep arriving at
// the minimum rate after its first second, within the header limit; meanwhile the
// connection may make way for another (its wait is on the idle slot).
asio::awaitable<error_code> Session::readHeader(RequestParser& parser) {
  const auto started = ConnectionDeadline::Clock::now();
  const char first = *static_cast<const char*>(buffer_.data().data());  // the wait left a byte at least
  if (first == '\r' || first == '\n') {
    if (const error_code error = co_await skipEmptyLines()) co_return error;
  }
  error_code error;
  std::size_t received = buffer_.size();
  buffer_.consume(parser.put(buffer_.data(), error));
  while (error == bhttp::error::need_more) {
    registration_.SetHeaderBytes(received);
    const auto byRate = started + headerRateGrace + std::chrono::seconds(received) / headerMinBytesPerSecond;
    if (byRate < started + limits_.header) {
      expiresAt(byRate, headerTooSlow, {});
    } else {
      expiresAt(started + limits_.header, "header not complete within", limits_.header);
    }
    std::size_t count = 0;
    std::tie(error, count) = co_await bhttp::async_read_some(
        socket_, buffer_, parser, asio::bind_cancellation_slot(registration_.IdleSlot(), asResult));
    received += count;
    if (!error && !parser.is_header_done()) error = bhttp::error::need_more;
  }
  registration_.SetPhase(OpenConnections::Phase::Request);
  co_return error;
}

// Reads the body of a request that announced one it may send; a body that grows beyond
// what the server reads is left unread.
asio::awaitable<error_code> Session::readBody(RequestParser& parser, bool& bodyUnread) {
  if (expectsContinue(parser.get())) {
    if (const error_code error = co_await write("HTTP/1.1 100 Continue\r\n\r\n")) co_return error;
  }
  parser.body_limit(maxBodySize);
  while (!parser.is_done()) {
    expiresAfter(limits_.progress, "body not moving for");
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
  std::exception_ptr thrown;
  try {
    co_await router_.Serve(w, r);
    co_return makeReply(w, r, keepAlive);
  } catch (...) {
    thrown = std::current_exception();
  }
  report(ServerEvent::HandlerFailed, "the handler of " + r.method + " " + r.target + " failed: " + base::exceptionText(thrown));
  co_return plainReply(500);
}

asio::awaitable<error_code> Session::write(std::string_view bytes) {
  expiresAfter(limits_.progress, "reply not moving for");
  const auto [error, count] = co_await asio::async_write(socket_, asio::buffer(bytes.data(), bytes.size()), asResult);
  co_return error;
}

// Writes the reply's head and body piece by piece, so that the limit is on each piece: a
// slow reader that keeps reading is served, one that stops is not. (Beast's generic
// serializer costs more than the write of a small reply itself.)
asio::awaitable<error_code> Session::write(Reply& reply) {
  events_.Replying();
  writing_ = true;
  const std::string head = replyHead(reply);
  const std::string_view body = reply.body().View();
  for (std::size_t sent = 0; sent < head.size() + body.size();) {
    const std::size_t headSent = std::min(sent, head.size());
    const std::array<asio::const_buffer, 2> unsent = {
        asio::buffer(head.data() + headSent, head.size() - headSent),
        asio::buffer(body.data() + (sent - headSent), body.size() - (sent - headSent))};
    expiresAfter(limits_.progress, "reply not moving for");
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
  registration_.SetPhase(OpenConnections::Phase::Closing);
  error_code ignored;
  socket_.shutdown(asio::ip::tcp::socket::shutdown_send, ignored);
  expiresAfter(limits_.drain, "");
  for (;;) {
    buffer_.clear();
    const auto [error, count] = co_await socket_.async_read_some(buffer_.prepare(firstReadSize), asResult);
    if (error) break;
  }
  socket_.close(ignored);
}

asio::awaitable<void> Session::replyAndClose(unsigned status) {
  Reply reply = plainReply(static_cast<int>(status));
  if (!co_await write(reply)) co_await closeAfterReply();
}

asio::awaitable<void> Session::refuse(const Refusal& refusal) {
  report(ServerEvent::Refused, std::to_string(refusal.status) + ": " + refusal.reason);
  co_await replyAndClose(refusal.status);
}

asio::awaitable<void> Session::fail(const std::exception_ptr& thrown) {
  report(ServerEvent::HandlerFailed, "serving the connection failed: " + base::exceptionText(thrown));
  if (!writing_ && socket_.is_open()) co_await replyAndClose(500);
}

// Once per connection, right after the accept: a client that has closed its socket by then
// waits for no answer. The lookup may ask a directory server for the user's name, so it
// runs off the I/O thread.
asio::awaitable<void> Session::findSession() {
  if (sessions_ == nullptr) co_return;
  error_code error;
  const asio::ip::tcp::endpoint local = socket_.local_endpoint(error);
  if (error) {
    session_ = platform::SessionLookupResult{{}, base::Error("local address: " + error.message())};
    co_return;
  }
  platform::SessionLookupResult found;
  co_await runBlocking([this, &found, local = toTcpEndpoint(local)] { found = sessions_->Find(local, toTcpEndpoint(client_)); });
  session_ = std::move(found);
}

// On a shared machine no user's connections may take more than half of the places, so
// that one account cannot lock the others out; the key is the account the system names.
bool Session::claimPlace() {
  if (!session_ || session_->err) return true;
  const platform::ClientSession& who = session_->session;
  if (registration_.ClaimForUser(who.user.empty() ? "#" + who.id : who.user)) return true;
  report(ServerEvent::ConnectionCap, "user \"" + who.user + "\" (" + who.id + ") holds " +
                                         std::to_string(registration_.UserLimit()) +
                                         " connections already, half of what the descriptors allow");
  return false;
}

asio::awaitable<void> Session::run() {
  events_.Serving();
  co_await findSession();
  if (!claimPlace()) co_return;
  for (;;) {
    if (buffer_.size() == 0 && !co_await awaitRequest()) co_return;
    requested_ = true;
    RequestParser parser;
    parser.header_limit(maxHeaderSize);
    parser.body_limit(boost::none);  // the announced length is judged after the header
    expiresAfter(limits_.header, "header not complete within");
    if (const error_code error = co_await readHeader(parser)) {
      if (connectionLost(error)) co_return;
      const Refusal refusal = parseRefusal(error);
      co_return co_await refuse(refusal);
    }
    RequestTarget target;
    if (base::Error error = parseRequestTarget(parser.get().target(), target)) {
      const Refusal refusal{400, error.Text()};
      co_return co_await refuse(refusal);
    }
    if (const Refusal refusal = checkHeader(parser.get()); refusal.status) co_return co_await refuse(refusal);

    bool bodyUnread = announcesLargeBody(parser);
    if (!bodyUnread && !parser.is_done()) {
      if (const error_code error = co_await readBody(parser, bodyUnread)) {
        if (connectionLost(error)) co_return;
        const Refusal refusal = parseRefusal(error);
        co_return co_await refuse(refusal);
      }
    }
    deadline_.ExpiresNever();  // the handler may wait long for the HRSProxy; the client may wait too
    const bool keepAlive = parser.keep_alive();
    Request r = toRequest(parser.release(), std::move(target), bodyUnread);
    if (session_) r.session = &*session_;
    Reply reply = co_await handle(r, keepAlive);
    if (registration_.Stopping()) reply.keep_alive(false);  // this reply is the connection's last
    if (co_await write(reply)) co_return;
    if (!reply.keep_alive()) co_return co_await closeAfterReply();
  }
}

}  // namespace

asio::awaitable<void> serveSession(asio::ip::tcp::socket socket, asio::ip::tcp::endpoint client,
                                   const Router* router, const TimeLimits* limits, ServerEvents* events,
                                   OpenConnections::Connection& registration, const platform::SessionLookup* sessions) {
  Session session(std::move(socket), client, *router, *limits, *events, registration, sessions);
  std::exception_ptr thrown;
  try {
    co_await session.run();
  } catch (...) {
    thrown = std::current_exception();
  }
  // A connection that the stop ended is no failure and gets no reply: its coroutine was
  // cancelled, and so is whatever it would still wait for.
  const bool ended = (co_await asio::this_coro::cancellation_state).cancelled() != asio::cancellation_type::none;
  if (thrown && !ended) co_return co_await session.fail(thrown);
  session.reportExpiredLimit();
}

}  // namespace http
