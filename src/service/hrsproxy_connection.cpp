// service::HrsProxyConnection: one TCP connection to the HRSProxy, for one framed exchange.
#include "service/hrsproxy_connection.h"

#include <boost/asio/buffer.hpp>
#include <boost/asio/connect.hpp>
#include <boost/asio/read.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/write.hpp>

#include <charconv>
#include <future>
#include <optional>
#include <memory>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "http/listen_address.h"

namespace service {

namespace {

namespace asio = boost::asio;
using tcp = asio::ip::tcp;
using boost::system::error_code;
using Clock = std::chrono::steady_clock;
using Endpoints = std::vector<tcp::endpoint>;

// Runs the operation that `start` begins until it completes or the deadline passes; at
// the deadline the socket is closed, which ends the operation. The error is the
// operation's own, or "timed out".
template <class Start>
base::Error runUntil(asio::io_context& context, tcp::socket& socket, Clock::time_point deadline,
                     Start start) {
  asio::steady_timer timer(context, deadline);
  bool timedOut = false;
  error_code result;
  timer.async_wait([&](const error_code& error) {
    if (error) return;
    timedOut = true;
    error_code ignored;
    socket.close(ignored);
  });
  start([&](const error_code& error) {
    result = error;
    timer.cancel();
  });
  context.restart();
  context.run();
  if (timedOut) return base::Error("timed out");
  if (result) return base::Error(result.message());
  return {};
}

Endpoints toEndpoints(const tcp::resolver::results_type& results) {
  Endpoints endpoints;
  for (const auto& entry : results) endpoints.push_back(entry.endpoint());
  return endpoints;
}

std::optional<unsigned short> numericPort(std::string_view text) {
  unsigned value = 0;
  const auto [end, failure] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (failure != std::errc() || end != text.data() + text.size() || value > 65535) return std::nullopt;
  return static_cast<unsigned short>(value);
}

// Name resolution cannot be cancelled once the system has started it, so it runs on a
// thread of its own that is left to finish alone when the deadline passes first; the
// exchange then fails on time instead of waiting for a slow name server.
base::Error resolveUntil(const http::HostPort& address, Clock::time_point deadline, Endpoints& out) {
  error_code error;
  const asio::ip::address literal = asio::ip::make_address(address.host, error);
  const std::optional<unsigned short> port = numericPort(address.port);
  if (!error && port) {
    out = {tcp::endpoint(literal, *port)};
    return {};
  }
  auto found = std::make_shared<std::promise<Endpoints>>();
  std::future<Endpoints> result = found->get_future();
  try {
    std::thread([found, address] {
      asio::io_context context;
      tcp::resolver resolver(context);
      error_code resolveError;
      const auto results = resolver.resolve(address.host, address.port, resolveError);
      found->set_value(resolveError ? Endpoints() : toEndpoints(results));
    }).detach();
  } catch (const std::system_error& failure) {
    return base::Error(std::string("cannot start name resolution: ") + failure.what());
  }
  if (result.wait_until(deadline) != std::future_status::ready) {
    return base::Error("name resolution timed out");
  }
  out = result.get();
  if (out.empty()) return base::Error("no such host: " + address.host);
  return {};
}

}  // namespace

base::Error HrsProxyConnection::Connect(std::string_view address) {
  const Clock::time_point deadline = Clock::now() + hrsproxyConnectLimit;
  http::HostPort hostPort;
  if (base::Error error = http::splitHostPort(address, hostPort)) return error;
  Endpoints endpoints;
  if (base::Error error = resolveUntil(hostPort, deadline, endpoints)) return error;
  base::Error error = runUntil(context_, socket_, deadline, [&](auto done) {
    asio::async_connect(socket_, endpoints,
                        [done](const error_code& e, const tcp::endpoint&) { done(e); });
  });
  answerDeadline_ = Clock::now() + hrsproxyAnswerLimit;
  return error;
}

base::Error HrsProxyConnection::Write(std::string_view bytes) {
  return runUntil(context_, socket_, answerDeadline_, [&](auto done) {
    asio::async_write(socket_, asio::buffer(bytes.data(), bytes.size()),
                      [done](const error_code& e, std::size_t) { done(e); });
  });
}

base::Error HrsProxyConnection::ReadFull(std::span<char> buffer) {
  return runUntil(context_, socket_, answerDeadline_, [&](auto done) {
    asio::async_read(socket_, asio::buffer(buffer.data(), buffer.size()),
                     [done](const error_code& e, std::size_t) { done(e); });
  });
}

}  // namespace service
