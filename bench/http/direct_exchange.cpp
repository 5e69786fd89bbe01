// direct-exchange: the framed exchange with an HRSProxy without HTTP, the floor that POST
// /request cannot beat. CONNECTIONS loops, shared out among THREADS threads (two by
// default), each do one exchange per new connection for SECONDS: connect, write the
// version query's frame, read the eight-byte length and the answer, close. Prints
// requests/s with the median and 99th percentile latency. With several addresses the
// loops take turns among them, which shows whether one backend was the limit.
//
//   direct-exchange HOST:PORT[,HOST:PORT...] [SECONDS] [CONNECTIONS] [THREADS]
//
// Native: a single-threaded script measured its own speed instead of the stand-in's. Run
// on the service's cores with a thread per core, it does what the service must do at the
// least for each request.
#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/read.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/write.hpp>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "endpoint_of.h"
#include "wcs_answer.h"

namespace {

namespace asio = boost::asio;
using tcp = asio::ip::tcp;
using Clock = std::chrono::steady_clock;
constexpr auto asResult = asio::as_tuple(asio::use_awaitable);

std::string versionQueryFrame() {
  const std::string payload =
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?><p:wcsrequest><req_apiversion/></p:wcsrequest>";
  return hrsproxy::lengthField(payload.size()) + payload;
}

// One exchange on a new connection; false when a step failed.
asio::awaitable<bool> exchangeOnce(const tcp::endpoint& backend, std::string_view frame, std::string& answer) {
  tcp::socket socket(co_await asio::this_coro::executor);
  if (auto [e] = co_await socket.async_connect(backend, asResult); e) co_return false;
  socket.set_option(tcp::no_delay(true));
  if (auto [e, n] = co_await asio::async_write(socket, asio::buffer(frame), asResult); e) co_return false;
  std::array<char, 8> length{};
  if (auto [e, n] = co_await asio::async_read(socket, asio::buffer(length), asResult); e) co_return false;
  answer.resize(std::strtoul(std::string(length.data(), length.size()).c_str(), nullptr, 10));
  const auto [e, n] = co_await asio::async_read(socket, asio::buffer(answer), asResult);
  co_return !e;
}

std::vector<tcp::endpoint> endpointsOf(std::string_view addresses) {
  std::vector<tcp::endpoint> endpoints;
  for (std::size_t start = 0; start <= addresses.size();) {
    const std::size_t comma = std::min(addresses.find(',', start), addresses.size());
    endpoints.push_back(endpointOf(addresses.substr(start, comma - start)));
    start = comma + 1;
  }
  return endpoints;
}

asio::awaitable<void> loop(tcp::endpoint backend, std::string_view frame, Clock::time_point deadline,
                           std::vector<double>& latencies, unsigned long& failures) {
  std::string answer;
  while (Clock::now() < deadline) {
    const Clock::time_point started = Clock::now();
    if (!co_await exchangeOnce(backend, frame, answer)) {
      ++failures;
      continue;
    }
    latencies.push_back(std::chrono::duration<double, std::milli>(Clock::now() - started).count());
  }
}

}  // namespace

int main(int argc, char* argv[]) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: direct-exchange HOST:PORT[,HOST:PORT...] [SECONDS] [CONNECTIONS] [THREADS]\n");
    return 2;
  }
  const std::vector<tcp::endpoint> backends = endpointsOf(argv[1]);
  const double seconds = argc > 2 ? std::atof(argv[2]) : 10;
  const unsigned connections = argc > 3 ? static_cast<unsigned>(std::atoi(argv[3])) : 16;
  const unsigned threadCount = static_cast<unsigned>(std::max(1, argc > 4 ? std::atoi(argv[4]) : 2));
  const std::string frame = versionQueryFrame();
  const Clock::time_point deadline =
      Clock::now() + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds));

  std::vector<std::vector<double>> latencies(threadCount);
  std::vector<unsigned long> failures(threadCount);
  std::vector<std::thread> threads;
  for (unsigned t = 0; t < threadCount; ++t) {
    threads.emplace_back([&, t] {
      asio::io_context context(1);
      for (unsigned c = t; c < connections; c += threadCount) {
        asio::co_spawn(context, loop(backends[c % backends.size()], frame, deadline, latencies[t], failures[t]),
                       asio::detached);
      }
      context.run();
    });
  }
  for (auto& thread : threads) thread.join();

  std::vector<double> all;
  unsigned long failed = 0;
  for (unsigned t = 0; t < threadCount; ++t) {
    all.insert(all.end(), latencies[t].begin(), latencies[t].end());
    failed += failures[t];
  }
  if (all.empty()) {
    std::fprintf(stderr, "direct-exchange: no exchange succeeded (%lu failed)\n", failed);
    return 1;
  }
  std::sort(all.begin(), all.end());
  const auto at = [&](double q) { return all[std::min(all.size() - 1, static_cast<std::size_t>(q * all.size()))]; };
  std::printf("direct exchange: %.0f requests/s, median %.3f ms, p99 %.3f ms, %zu exchanges, %lu failed\n",
              all.size() / seconds, at(0.5), at(0.99), all.size(), failed);
}
