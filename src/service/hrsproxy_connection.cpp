// service::HrsProxyConnection: one TCP connection to the HRSProxy, for one framed exchange.
#include "service/hrsproxy_connection.h"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/bind_executor.hpp>
#include <boost/asio/buffer.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/read.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/write.hpp>

#include <algorithm>
#include <array>
#include <memory>
#include <optional>
#include <vector>

#include "base/port.h"
#include "http/listen_address.h"

namespace service {

namespace {

namespace asio = boost::asio;
using tcp = asio::ip::tcp;
using boost::system::error_code;
using Clock = std::chrono::steady_clock;
using Endpoints = std::vector<tcp::endpoint>;

constexpr auto asResult = asio::as_tuple(asio::use_awaitable);
// What the answer buffer reserves before the first byte of the answer has arrived.
constexpr std::size_t firstAnswerReserve = 64 * 1024;

base::Error stepError(const error_code& error) {
  if (error == boost::beast::error::timeout) return base::Error("timed out");
  return base::Error(error.message());
}

// A name lookup, which the system cannot cancel once it has begun, shares this with the
// wait for it: when the deadline comes first, the exchange goes on without it and the
// lookup's late result finds only this.
struct Lookup {
  explicit Lookup(const asio::any_io_executor& executor) : resolver(executor), deadline(executor) {}
  tcp::resolver resolver;
  asio::steady_timer deadline;
  bool done = false;
  error_code error;
  Endpoints endpoints;
};

// IP literals with a numeric port need no lookup (and no lookup thread); names ask the
// system's resolver within the deadline.
asio::awaitable<base::Error> resolveUntil(const http::HostPort& address, Clock::time_point deadline, Endpoints& out) {
  error_code error;
  const asio::ip::address literal = asio::ip::make_address(address.host, error);
  const std::optional<std::uint16_t> port = base::parsePort(address.port);
  if (!error && port) {
    out = {tcp::endpoint(literal, *port)};
    co_return base::Error();
  }
  const asio::any_io_executor executor = co_await asio::this_coro::executor;
  auto lookup = std::make_shared<Lookup>(executor);
  lookup->deadline.expires_at(deadline);
  lookup->resolver.async_resolve(
      address.host, address.port,
      asio::bind_executor(executor, [lookup](const error_code& e, const tcp::resolver::results_type& results) {
        lookup->done = true;
        lookup->error = e;
        for (const auto& entry : results) lookup->endpoints.push_back(entry.endpoint());
        lookup->deadline.cancel();
      }));
  co_await lookup->deadline.async_wait(asResult);
  if (!lookup->done) co_return base::Error("name resolution timed out");
  if (lookup->error || lookup->endpoints.empty()) co_return base::Error("no such host: " + address.host);
  out = std::move(lookup->endpoints);
  co_return base::Error();
}

}  // namespace

asio::awaitable<base::Error> HrsProxyConnection::Connect(std::string_view address) {
  const Clock::time_point deadline = Clock::now() + hrsproxyConnectLimit;
  http::HostPort hostPort;
  if (base::Error error = http::splitHostPort(address, hostPort)) co_return error;
  Endpoints endpoints;
  if (base::Error error = co_await resolveUntil(hostPort, deadline, endpoints)) co_return error;
  stream_.expires_at(deadline);
  const auto [error, endpoint] = co_await stream_.async_connect(endpoints, asResult);
  answerDeadline_ = Clock::now() + hrsproxyAnswerLimit;
  if (error) co_return stepError(error);
  co_return base::Error();
}

asio::awaitable<base::Error> HrsProxyConnection::Write(std::string_view head, std::string_view body) {
  stream_.expires_at(answerDeadline_);
  const std::array<asio::const_buffer, 2> pieces = {asio::buffer(head.data(), head.size()),
                                                     asio::buffer(body.data(), body.size())};
  const auto [error, count] = co_await asio::async_write(stream_, pieces, asResult);
  if (error) co_return stepError(error);
  co_return base::Error();
}

asio::awaitable<base::Error> HrsProxyConnection::ReadFull(std::span<char> buffer) {
  stream_.expires_at(answerDeadline_);
  const auto [error, count] = co_await asio::async_read(stream_, asio::buffer(buffer.data(), buffer.size()), asResult);
  if (error) co_return stepError(error);
  co_return base::Error();
}

asio::awaitable<base::Error> HrsProxyConnection::ReadAnswer(std::size_t length, std::string& answer) {
  answer.clear();
  answer.reserve(std::min(length, firstAnswerReserve));
  while (answer.size() < length) {
    const std::size_t filled = answer.size();
    const std::size_t piece = std::min(length - filled, std::max(filled, firstAnswerReserve));
    answer.resize(filled + piece);
    if (base::Error error = co_await ReadFull(std::span<char>(answer.data() + filled, piece))) co_return error;
  }
  co_return base::Error();
}

}  // namespace service
