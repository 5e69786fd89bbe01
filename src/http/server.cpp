// http::ListenAndServe: the HTTP/1.1 server, one thread per connection.
//
// No limit on connections, no queue, no read or write time limits: the service runs on
// one workstation for one user, and a request to the backend may take long.
#include "http/server.h"

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ip/v6_only.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http/error.hpp>
#include <boost/beast/http/parser.hpp>
#include <boost/beast/http/read.hpp>
#include <boost/beast/http/string_body.hpp>
#include <boost/beast/http/write.hpp>
#include <boost/beast/core/string.hpp>

#include <algorithm>
#include <array>
#include <cctype>
#include <chrono>
#include <cstdint>
#include <exception>
#include <system_error>
#include <thread>

#include "http/listen_address.h"
#include "http/reply_message.h"
#include "http/request_target.h"
#include "platform/os.h"

namespace http {

namespace {

namespace asio = boost::asio;
namespace bhttp = boost::beast::http;
using tcp = asio::ip::tcp;
using boost::system::error_code;
using RequestParser = bhttp::request_parser<bhttp::string_body>;

constexpr std::uint64_t maxBodySize = 10 * 1024 * 1024;
constexpr std::uint32_t maxHeaderSize = 1024 * 1024;
// After a reply that leaves request bytes unread, this much more is read and dropped, so
// that closing does not reset the connection before the client has read the reply.
constexpr std::size_t maxDiscardedInput = 16 * 1024 * 1024;

// ---------------------------------------------------------------------------------------
// Helpers

// The peer went away before a whole request arrived, or the socket failed: nobody is left
// to answer.
bool connectionLost(const error_code& error) {
  if (!error) return false;
  return error == bhttp::error::end_of_stream || error == bhttp::error::partial_message ||
         error.category() != bhttp::make_error_code(bhttp::error::bad_target).category();
}

bool announcesLargeBody(const RequestParser& parser) {
  return parser.content_length() && *parser.content_length() > maxBodySize;
}

bool expectsContinue(const RequestParser::value_type& header) {
  return header.version() == 11 &&
         boost::beast::iequals(header[bhttp::field::expect], "100-continue");
}

void sendContinue(tcp::socket& socket, error_code& error) {
  constexpr std::string_view interim = "HTTP/1.1 100 Continue\r\n\r\n";
  asio::write(socket, asio::buffer(interim.data(), interim.size()), error);
}

Request toRequest(RequestParser::value_type&& message, RequestTarget&& target) {
  Request r;
  r.method = message.method_string();
  r.target = message.target();
  r.path = std::move(target.path);
  r.rawQuery = std::move(target.rawQuery);
  r.version = message.version();
  r.body = std::move(message.body());
  r.headers = std::move(static_cast<bhttp::fields&>(message));
  return r;
}

void handle(const Router& router, ResponseWriter& w, const Request& r) {
  try {
    router.Serve(w, r);
  } catch (const std::exception&) {
    w = ResponseWriter();
    w.Header().set(bhttp::field::connection, "close");
    w.WriteHeader(500);
    w.Write("500 Internal Server Error");
  }
}

void discardUnreadInput(tcp::socket& socket) {
  std::array<char, 64 * 1024> scrap;
  error_code error;
  for (std::size_t dropped = 0; !error && dropped < maxDiscardedInput;) {
    dropped += socket.read_some(asio::buffer(scrap), error);
  }
}

// ---------------------------------------------------------------------------------------
// Session: read a request, handle it, write the reply, until the peer closes, a read or
// write fails, or the reply closes the connection.

void refuseMalformed(tcp::socket& socket) {
  Reply reply = plainReply(400);
  error_code error;
  bhttp::write(socket, reply, error);
  socket.shutdown(tcp::socket::shutdown_send, error);
  if (!error) discardUnreadInput(socket);
}

// Reads the rest of the request: the body when it fits, nothing when it would not.
// Returns false when the connection is over.
bool readBody(tcp::socket& socket, boost::beast::flat_buffer& buffer, RequestParser& parser,
              bool& bodyUnread) {
  bodyUnread = announcesLargeBody(parser);
  if (bodyUnread || parser.is_done()) return true;
  error_code error;
  if (expectsContinue(parser.get())) {
    sendContinue(socket, error);
    if (error) return false;
  }
  parser.body_limit(maxBodySize);
  bhttp::read(socket, buffer, parser, error);
  if (error == bhttp::error::body_limit) {
    bodyUnread = true;
    parser.get().body().clear();
    return true;
  }
  if (connectionLost(error)) return false;
  if (error) {
    refuseMalformed(socket);
    return false;
  }
  return true;
}

void serveConnection(tcp::socket socket, const Router* router) {
  error_code error;
  socket.set_option(tcp::no_delay(true), error);
  boost::beast::flat_buffer buffer;
  for (;;) {
    RequestParser parser;
    parser.header_limit(maxHeaderSize);
    parser.body_limit(boost::none);  // the announced length is judged after the header
    bhttp::read_header(socket, buffer, parser, error);
    if (error) {
      if (!connectionLost(error)) refuseMalformed(socket);
      return;
    }
    RequestTarget target;
    if (parseRequestTarget(parser.get().target(), target)) return refuseMalformed(socket);

    bool bodyUnread = false;
    if (!readBody(socket, buffer, parser, bodyUnread)) return;
    const bool keepAlive = parser.keep_alive();
    Request r = toRequest(parser.release(), std::move(target));
    r.bodyUnread = bodyUnread;

    ResponseWriter w;
    handle(*router, w, r);
    Reply reply = makeReply(w, r, keepAlive);
    bhttp::write(socket, reply, error);
    if (error) return;
    if (!reply.keep_alive()) break;
  }
  socket.shutdown(tcp::socket::shutdown_send, error);
  discardUnreadInput(socket);
}

// ---------------------------------------------------------------------------------------
// Listen

base::Error listenError(const ListenEndpoint& listen, std::string_view step, const error_code& error) {
  std::string reason = error.message();
  if (!reason.empty()) reason[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(reason[0])));
  return base::Error("listen tcp " + describeEndpoint(listen) + ": " + std::string(step) + ": " + reason);
}

base::Error openAcceptor(tcp::acceptor& acceptor, ListenEndpoint& listen) {
  error_code error;
  acceptor.open(listen.endpoint.protocol(), error);
  if (error && listen.allInterfaces) {
    // No IPv6 on this machine: all IPv4 interfaces then.
    listen.endpoint = tcp::endpoint(tcp::v4(), listen.endpoint.port());
    acceptor.open(listen.endpoint.protocol(), error);
  }
  if (error) return listenError(listen, "socket", error);
  if (listen.allInterfaces && listen.endpoint.address().is_v6()) {
    acceptor.set_option(asio::ip::v6_only(false), error);
  }
  if (base::Error prepared = platform::PrepareListeningSocket(acceptor.native_handle())) {
    return base::Error("listen tcp " + describeEndpoint(listen) + ": " + prepared.Text());
  }
  acceptor.bind(listen.endpoint, error);
  if (error) return listenError(listen, "bind", error);
  acceptor.listen(tcp::acceptor::max_listen_connections, error);
  if (error) return listenError(listen, "listen", error);
  return {};
}

// A failed accept (too many open files, for example) is retried after a pause that grows
// while the failures go on, so that the loop does not spin.
[[noreturn]] void acceptForever(asio::io_context& context, tcp::acceptor& acceptor, const Router* router) {
  using namespace std::chrono_literals;
  std::chrono::milliseconds pause = 0ms;
  for (;;) {
    tcp::socket socket(context);
    error_code error;
    acceptor.accept(socket, error);
    if (error) {
      pause = std::clamp(pause * 2, 5ms, 1000ms);
      std::this_thread::sleep_for(pause);
      continue;
    }
    pause = 0ms;
    try {
      std::thread(serveConnection, std::move(socket), router).detach();
    } catch (const std::system_error&) {
      // No thread to serve it: the socket is dropped, which closes the connection.
    }
  }
}

}  // namespace

base::Error ListenAndServe(const std::string& bind, const Router* router) {
  ListenEndpoint listen;
  if (base::Error error = resolveListenAddress(bind, listen)) return error;
  asio::io_context context;
  tcp::acceptor acceptor(context);
  if (base::Error error = openAcceptor(acceptor, listen)) return error;
  acceptForever(context, acceptor, router);
}

}  // namespace http
