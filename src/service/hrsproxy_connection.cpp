// service::HrsProxyConnection: one TCP connection to the HRSProxy, for one framed exchange.
#include "service/hrsproxy_connection.h"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/buffer.hpp>
#include <boost/asio/error.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/read.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/write.hpp>

#include <algorithm>
#include <array>
#include <optional>

#include "base/port.h"
#include "http/blocking_calls.h"
#include "http/listen_address.h"
#include "http/tcp_endpoint.h"
#include "service/name_lookup.h"

namespace service {

namespace {

namespace asio = boost::asio;
using tcp = asio::ip::tcp;
using boost::system::error_code;
using Clock = std::chrono::steady_clock;

// Makes an operation hand back its error code as a value instead of throwing, so that each step
// can put its own name and limit into the error text.
constexpr auto asResult = asio::as_tuple(asio::use_awaitable);
// What the answer buffer reserves before the first byte of the answer has arrived.
constexpr std::size_t firstAnswerReserve = 64 * 1024;

// The step's failure in the operator's words: the limit that passed rather than the
// system's "operation canceled", and the peer's close rather than "End of file".
base::Error stepError(std::string_view step, const error_code& error, std::chrono::seconds limit) {
  // `limit` only supplies the number for the text; the caller must pass the one that governed the
  // step, as the error code does not tell which deadline was set.
  std::string reason;
  if (error == boost::beast::error::timeout || error == asio::error::timed_out) {
    reason = "timed out after " + std::to_string(limit.count()) + " s";
  } else if (error == asio::error::eof) {
    reason = "the HRSProxy closed the connection";
  } else {
    reason = error.message();
  }
  return base::Error(std::string(step) + ": " + reason);
}

base::Error readError(std::string_view step, const error_code& error, std::chrono::seconds limit, std::size_t read,
                      std::size_t expected) {
  const base::Error failed = stepError(step, error, limit);
  return base::Error(failed.Text() + ", " + std::to_string(read) + " of " + std::to_string(expected) + " bytes read");
}

// IP literals with a numeric port need no lookup (and no lookup thread); names ask the
// system's name service within the deadline.
asio::awaitable<error_code> resolveUntil(const http::HostPort& address, Clock::time_point deadline, Endpoints& out) {
  error_code error;
  const asio::ip::address literal = asio::ip::make_address(address.host, error);
  const std::optional<std::uint16_t> port = base::parsePort(address.port);
  if (!error && port) {
    out = {tcp::endpoint(literal, *port)};
    co_return error_code();
  }
  co_return co_await systemNameLookups().Resolve(address.host, address.port, deadline, out);
}

}  // namespace

asio::awaitable<base::Error> HrsProxyConnection::Connect(std::string_view address) {
  const Clock::time_point deadline = Clock::now() + hrsproxyConnectLimit;
  http::HostPort hostPort;
  if (base::Error error = http::splitHostPort(address, hostPort)) co_return base::Error("lookup: " + error.Text());
  // The system's lookup would take 70000 as 4464: a number must be a port as it stands.
  if (base::isDigits(hostPort.port) && !base::isPortNumber(hostPort.port)) {
    co_return base::Error("lookup: invalid port " + hostPort.port);
  }
  Endpoints endpoints;
  if (const error_code error = co_await resolveUntil(hostPort, deadline, endpoints)) {
    co_return stepError("lookup", error, hrsproxyConnectLimit);
  }
  stream_.expires_at(deadline);
  const auto [error, endpoint] = co_await stream_.async_connect(endpoints, asResult);
  answerDeadline_ = Clock::now() + answerLimit_;
  if (error) co_return stepError("connect", error, hrsproxyConnectLimit);
  co_return base::Error();
}

asio::awaitable<base::Error> HrsProxyConnection::CheckPeer(const PeerCheck& check) const {
  error_code error;
  const tcp::endpoint local = stream_.socket().local_endpoint(error);
  const tcp::endpoint remote = error ? tcp::endpoint() : stream_.socket().remote_endpoint(error);
  if (error) co_return base::Error("owner: the connection's ends: " + error.message());
  if (!remote.address().is_loopback()) co_return base::Error();
  base::Error refused;
  co_await http::runBlocking([&] { refused = check(http::toTcpEndpoint(local), http::toTcpEndpoint(remote)); });
  co_return refused;
}

asio::awaitable<base::Error> HrsProxyConnection::Write(std::string_view head, std::string_view body) {
  stream_.expires_at(answerDeadline_);
  const std::array<asio::const_buffer, 2> pieces = {asio::buffer(head.data(), head.size()),
                                                     asio::buffer(body.data(), body.size())};
  const auto [error, count] = co_await asio::async_write(stream_, pieces, asResult);
  if (error) co_return stepError("write", error, answerLimit_);
  co_return base::Error();
}

asio::awaitable<error_code> HrsProxyConnection::readFull(std::span<char> buffer, std::size_t& read) {
  stream_.expires_at(answerDeadline_);
  const auto [error, count] = co_await asio::async_read(stream_, asio::buffer(buffer.data(), buffer.size()), asResult);
  // Counted before the error is looked at, because a failed read also reports the bytes that came
  // in. It adds up, since ReadAnswer passes the same counter for every piece.
  read += count;
  co_return error;
}

asio::awaitable<base::Error> HrsProxyConnection::ReadLength(std::span<char, lengthFieldSize> field) {
  stream_.expires_at(answerDeadline_);
  while (headSize_ < field.size()) {
    const auto [error, count] =
        co_await stream_.async_read_some(asio::buffer(head_.data() + headSize_, head_.size() - headSize_), asResult);
    headSize_ += count;
    if (error) co_return readError("read length", error, answerLimit_, std::min(headSize_, field.size()), field.size());
  }
  std::copy_n(head_.data(), field.size(), field.data());
  co_return base::Error();
}

asio::awaitable<base::Error> HrsProxyConnection::ReadAnswer(std::size_t length, std::string& answer) {
  const std::size_t early = std::min(length, headSize_ - lengthFieldSize);
  answer.clear();
  answer.reserve(std::min(length, std::max(early, firstAnswerReserve)));
  answer.assign(head_.data() + lengthFieldSize, early);
  std::size_t read = early;
  while (answer.size() < length) {
    const std::size_t filled = answer.size();
    const std::size_t piece = std::min(length - filled, std::max(filled, firstAnswerReserve));
    answer.resize(filled + piece);
    if (const error_code error = co_await readFull(std::span<char>(answer.data() + filled, piece), read)) {
      co_return readError("read answer", error, answerLimit_, read, length);
    }
  }
  co_return base::Error();
}

}  // namespace service
