// fast-hrsproxy: an HRSProxy fake for the request benchmark that is never its bottleneck.
// It answers every frame with the stand-in's answer to the version query, at once, from
// THREADS threads (four by default), and prints nothing per exchange: the stand-in's
// thread per connection and line per exchange cap it at a few thousand exchanges a second,
// below what the service reaches. Each thread has a context and a listening socket of its
// own on the same port (SO_REUSEPORT), among which the kernel shares out the connections:
// four threads on one shared context and one listening socket were the limit of the
// direct exchange on four cores (a second instance made it 1.6 times as fast).
//
//   fast-hrsproxy HOST:PORT [THREADS]
#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/read.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/write.hpp>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "endpoint_of.h"
#include "wcs_answer.h"

namespace {

namespace asio = boost::asio;
using tcp = asio::ip::tcp;
constexpr auto asResult = asio::as_tuple(asio::use_awaitable);
constexpr std::size_t maxRequestSize = 10 * 1024 * 1024;

// One exchange: the request frame read whole, the answer frame written, the connection closed.
asio::awaitable<void> exchange(tcp::socket socket, std::string_view answerFrame) {
  std::array<char, 8> length{};
  if (auto [e, n] = co_await asio::async_read(socket, asio::buffer(length), asResult); e) co_return;
  const std::size_t size = std::strtoul(std::string(length.data(), length.size()).c_str(), nullptr, 10);
  if (size > maxRequestSize) co_return;
  std::string request(size, '\0');
  if (auto [e, n] = co_await asio::async_read(socket, asio::buffer(request), asResult); e) co_return;
  co_await asio::async_write(socket, asio::buffer(answerFrame), asResult);
}

asio::awaitable<void> acceptLoop(tcp::acceptor& acceptor, std::string_view answerFrame) {
  for (;;) {
    auto [e, socket] = co_await acceptor.async_accept(asResult);
    if (e) {  // out of descriptors, for instance: let running exchanges finish
      asio::steady_timer pause(acceptor.get_executor(), std::chrono::milliseconds(10));
      co_await pause.async_wait(asResult);
      continue;
    }
    socket.set_option(tcp::no_delay(true));
    asio::co_spawn(acceptor.get_executor(), exchange(std::move(socket), answerFrame), asio::detached);
  }
}

}  // namespace

int main(int argc, char* argv[]) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: fast-hrsproxy HOST:PORT [THREADS]\n");
    return 2;
  }
  const tcp::endpoint endpoint = endpointOf(argv[1]);
  const int threadCount = std::max(1, argc > 2 ? std::atoi(argv[2]) : 4);
  const std::string answer = hrsproxy::wcsResponse(hrsproxy::kVersion);
  const std::string answerFrame = hrsproxy::lengthField(answer.size()) + answer;

  using reusePort = asio::detail::socket_option::boolean<SOL_SOCKET, SO_REUSEPORT>;
  std::vector<std::unique_ptr<asio::io_context>> contexts;
  std::vector<tcp::acceptor> acceptors;
  acceptors.reserve(static_cast<std::size_t>(threadCount));  // each loop holds its acceptor by reference
  for (int t = 0; t < threadCount; ++t) {
    auto& context = *contexts.emplace_back(std::make_unique<asio::io_context>(1));
    tcp::acceptor& acceptor = acceptors.emplace_back(context, endpoint.protocol());
    acceptor.set_option(reusePort(true));
    acceptor.bind(endpoint);
    acceptor.listen(asio::socket_base::max_listen_connections);
    asio::co_spawn(context, acceptLoop(acceptor, answerFrame), asio::detached);
  }
  std::printf("fast-hrsproxy listening on %s with %d threads\n", argv[1], threadCount);
  std::fflush(stdout);
  std::vector<std::thread> threads;
  for (int t = 1; t < threadCount; ++t) threads.emplace_back([&contexts, t] { contexts[t]->run(); });
  contexts.front()->run();
}
