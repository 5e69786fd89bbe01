// fuzz_session: raw bytes through serveSession, the server's own session, as a client
// would send them: request lines, headers, bodies (chunked among them), several requests
// on one keep-alive connection, pipelined.
//
// The session runs over one end of a connected pair of local stream sockets; a writer
// coroutine sends the input from the other end, in pieces whose size the first byte
// chooses (so that a request arrives split at every point), and then closes its sending
// side; a reader coroutine takes every reply until the session closes. A pair of local
// sockets rather than a loopback TCP connection: a new TCP connection per input would use
// up the ephemeral ports at the rates a fuzzer runs, and stream sockets carry the same
// bytes. One thread runs everything, so a run depends on the input alone; the end of the
// input ends every wait of the session, so its time limits never pass.
#include <boost/asio/as_tuple.hpp>
#include <boost/asio/buffer.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/write.hpp>

#include <sys/socket.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <stdexcept>
#include <string>
#include <string_view>

#include "http/form.h"
#include "http/open_connections.h"
#include "http/router.h"
#include "http/server_events.h"
#include "http/session.h"
#include "http/time_limits.h"

namespace {

namespace asio = boost::asio;
using tcp = asio::ip::tcp;
constexpr auto asResult = asio::as_tuple(asio::use_awaitable);

constexpr std::size_t maxBodySize = 10 * 1024 * 1024;

// What every handler may rely on, whatever the client sent.
void checkRequest(const http::Request& r) {
  if (r.path.empty() || r.path.front() != '/') std::abort();
  if (r.version != 10 && r.version != 11) std::abort();
  if (r.body.size() > maxBodySize || (r.bodyUnread && !r.body.empty())) std::abort();
}

// Echoes what the session made of the request; a status in the query ("?204") becomes the
// reply's, so that replies without a body and closing replies occur too.
void echo(http::ResponseWriter& w, const http::Request& r) {
  checkRequest(r);
  const bool threeDigits = r.rawQuery.size() == 3 && std::all_of(r.rawQuery.begin(), r.rawQuery.end(), [](char c) {
                             return c >= '0' && c <= '9';
                           });
  if (threeDigits && std::stoi(r.rawQuery) >= 200) w.WriteHeader(std::stoi(r.rawQuery));
  if (r.headers.count("x-close") != 0) w.Header().set("Connection", "close");
  w.Write(r.method);
  w.Write(" ");
  w.Write(r.path);
  w.Write("\n");
  w.Write(r.body);
}

// Reads the form after a pause on the executor, as the request handler does around its
// exchange with the HRSProxy.
asio::awaitable<void> readForm(http::ResponseWriter& w, const http::Request& r) {
  checkRequest(r);
  co_await asio::post(co_await asio::this_coro::executor, asio::use_awaitable);
  w.Write(http::FormValue(r, "xml").value_or("(none)"));
}

void failing(http::ResponseWriter&, const http::Request& r) {
  checkRequest(r);
  throw std::runtime_error("the handler failed");
}

const http::Router& stubRouter() {
  static const http::Router router = [] {
    http::Router r;
    r.Handle("/", echo);
    r.Handle("/static/", echo);
    r.HandleAsync("/request", readForm);
    r.Handle("/fail", failing);
    return r;
  }();
  return router;
}

// The peer the session is told it serves; every event it reports must name it.
const tcp::endpoint peer(asio::ip::make_address_v4("127.0.0.1"), 50312);

class CheckedEvents final : public http::ServerEvents {
 public:
  void Report(http::ServerEvent, std::string_view client, std::string_view) override {
    if (client != "127.0.0.1:50312") std::abort();
  }
};

// Long enough never to pass while the input is at hand; a hang still ends in the end.
constexpr http::TimeLimits limits{std::chrono::seconds(20), std::chrono::seconds(20), std::chrono::seconds(20),
                                  std::chrono::seconds(20)};

asio::awaitable<void> sendInput(tcp::socket& client, std::string_view input, std::size_t pieceSize) {
  while (!input.empty()) {
    const std::size_t size = std::min(pieceSize, input.size());
    const auto [error, count] = co_await asio::async_write(client, asio::buffer(input.data(), size), asResult);
    if (error) co_return;  // the session closed early: a refusal or an error
    input.remove_prefix(size);
    co_await asio::post(client.get_executor(), asio::use_awaitable);  // let the session read this piece
  }
  boost::system::error_code ignored;
  client.shutdown(tcp::socket::shutdown_send, ignored);
}

// Takes the replies until the session closes. Whatever the input, what comes back is a
// reply: its first bytes are a status line.
asio::awaitable<void> readReplies(tcp::socket& client) {
  std::string replies;
  std::array<char, 4096> piece{};
  for (;;) {
    const auto [error, count] = co_await client.async_read_some(asio::buffer(piece), asResult);
    replies.append(piece.data(), count);
    if (error) break;
  }
  if (!replies.empty() && !std::string_view(replies).starts_with("HTTP/1.1 ")) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  static asio::io_context context(1);
  const std::size_t pieceSize = data[0] == 0 ? size : data[0];
  const std::string_view input(reinterpret_cast<const char*>(data + 1), size - 1);

  int ends[2];
  if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) != 0) std::abort();
  tcp::socket server(context);
  tcp::socket client(context);
  server.assign(tcp::v4(), ends[0]);
  client.assign(tcp::v4(), ends[1]);

  static CheckedEvents events;
  static http::OpenConnections open({context.get_executor()}, http::maxOpenConnections, nullptr);
  http::OpenConnections::Connection registration(open, context.get_executor());
  asio::co_spawn(context, http::serveSession(std::move(server), peer, &stubRouter(), &limits, &events, registration),
                 asio::detached);
  asio::co_spawn(context, sendInput(client, input, pieceSize), asio::detached);
  asio::co_spawn(context, readReplies(client), asio::detached);
  context.run();
  context.restart();
  return 0;
}
