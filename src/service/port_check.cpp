// service::checkPort: binding the port as the service would, and asking whoever holds it for its version.
#include "service/port_check.h"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/beast/core/tcp_stream.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http.hpp>

#include <chrono>
#include <optional>
#include <system_error>
#include <string>

#include "http/listen_address.h"
#include "platform/os.h"
#include "service/reply.h"
#include "service/start_failure.h"

namespace service {

namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
using tcp = asio::ip::tcp;
using boost::system::error_code;

constexpr auto asResult = asio::as_tuple(asio::use_awaitable);
// A copy of the service answers /version at once; anything slower is not one.
constexpr std::chrono::seconds versionLimit{3};

// Binds the port as the service's listener would (its socket options too) and lets go at
// once: the error is the one a start would meet.
error_code tryBind(const tcp::endpoint& endpoint) {
  asio::io_context context;
  tcp::acceptor acceptor(context);
  error_code error;
  acceptor.open(endpoint.protocol(), error);
  if (error) return error;
  if (platform::PrepareListeningSocket(acceptor.native_handle())) return asio::error::invalid_argument;
  acceptor.bind(endpoint, error);
  return error;
}

// The address to ask: the listening address itself, or loopback for all interfaces.
tcp::endpoint reachable(const tcp::endpoint& listening) {
  if (!listening.address().is_unspecified()) return listening;
  const asio::ip::address loopback = listening.address().is_v6() ? asio::ip::address(asio::ip::address_v6::loopback())
                                                                 : asio::ip::address(asio::ip::address_v4::loopback());
  return {loopback, listening.port()};
}

// The value of a text member of a flat JSON record as this service writes it, without
// escapes; nothing when it is missing.
std::optional<std::string> jsonText(std::string_view record, std::string_view member) {
  const std::string key = "\"" + std::string(member) + "\":\"";
  const std::size_t start = record.find(key);
  if (start == std::string_view::npos) return std::nullopt;
  const std::size_t valueStart = start + key.size();
  const std::size_t end = record.find('"', valueStart);
  if (end == std::string_view::npos) return std::nullopt;
  return std::string(record.substr(valueStart, end - valueStart));
}

// The version that a copy of this service at `endpoint` reports; nothing when what answers
// is something else, or nothing answers in time.
asio::awaitable<std::optional<std::string>> ourVersionAt(const tcp::endpoint& endpoint) {
  beast::tcp_stream stream(co_await asio::this_coro::executor);
  stream.expires_after(versionLimit);
  if (auto [error] = co_await stream.async_connect(endpoint, asResult); error) co_return std::nullopt;
  beast::http::request<beast::http::empty_body> request(beast::http::verb::get, "/version", 11);
  request.set(beast::http::field::host, http::describeAddress(endpoint));
  request.set(beast::http::field::connection, "close");
  if (auto [error, sent] = co_await beast::http::async_write(stream, request, asResult); error) co_return std::nullopt;
  beast::flat_buffer buffer;
  beast::http::response_parser<beast::http::string_body> parser;
  parser.body_limit(64 * 1024);
  if (auto [error, read] = co_await beast::http::async_read(stream, buffer, parser, asResult); error) {
    co_return std::nullopt;
  }
  const std::string& body = parser.get().body();
  if (parser.get().result_int() != 200 || jsonText(body, "product") != version.Product) co_return std::nullopt;
  co_return jsonText(body, "version");
}

}  // namespace

asio::awaitable<CheckLine> checkPort(std::string_view bind) {
  http::ListenEndpoint listen;
  if (base::Error error = http::resolveListenAddress(bind, listen)) {
    co_return failed("Port " + std::string(bind) + ": " + error.Text() + ". Geben Sie mit -bind IP und Port an.");
  }
  const std::string where = "Port " + http::describeEndpoint(listen);
  const error_code bindError = tryBind(listen.endpoint);
  if (!bindError) {
    co_return failed(where + ": frei, der Dienst läuft nicht. Starten Sie ihn (Windows-Dienst: sc start selvano-gkt-proxy).");
  }
  if (const std::optional<std::string> running = co_await ourVersionAt(reachable(listen.endpoint))) {
    co_return passed(where + ": der Dienst läuft und antwortet (Version " + *running + ")");
  }
  const std::uint16_t port = listen.endpoint.port();
  http::HostPort parts;
  (void)http::splitHostPort(bind, parts);
  // The platform's error, as the server's listen passes it on.
  const std::error_code systemError(bindError.value(), std::system_category());
  const std::optional<std::string> cause = causeText(platform::ExplainBindFailure(systemError, port), port, parts.host);
  co_return failed(where + ": nicht nutzbar, " + bindError.message() + ". " +
                   (cause ? *cause + ". " : std::string()) +
                   "Beenden Sie das andere Programm oder geben Sie dem Dienst mit -bind einen anderen Port.");
}

}  // namespace service
