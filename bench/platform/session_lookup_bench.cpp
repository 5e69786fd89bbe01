// The cost of one session lookup, the price a routing file adds to every accepted connection.
//
// The argument is the number of loopback connections open on the machine besides the one
// looked up: 10, a workstation; 1,000, a terminal server with many users' browsers. The
// lookup of the last connection opened is measured, and of a connection that is not there.
#include <benchmark/benchmark.h>

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>

#include <memory>
#include <vector>

#include "http/tcp_endpoint.h"
#include "platform/os.h"
#include "platform/session_lookup.h"

namespace {

namespace asio = boost::asio;
using tcp = asio::ip::tcp;

using http::toTcpEndpoint;

// `count` accepted loopback connections; both ends stay open as long as the object.
class LoopbackConnections {
 public:
  explicit LoopbackConnections(std::size_t count) : acceptor_(context_, tcp::endpoint(asio::ip::address_v4::loopback(), 0)) {
    platform::RaiseOpenDescriptorLimit(2 * count + 64);
    for (std::size_t i = 0; i < count; ++i) {
      clients_.emplace_back(context_).connect(acceptor_.local_endpoint());
      servers_.push_back(acceptor_.accept());
    }
  }
  platform::TcpEndpoint LastLocal() const { return toTcpEndpoint(servers_.back().local_endpoint()); }
  platform::TcpEndpoint LastPeer() const { return toTcpEndpoint(servers_.back().remote_endpoint()); }

 private:
  asio::io_context context_;
  tcp::acceptor acceptor_;
  std::vector<tcp::socket> clients_;
  std::vector<tcp::socket> servers_;
};

void BM_FindSession(benchmark::State& state) {
  const LoopbackConnections open(static_cast<std::size_t>(state.range(0)));
  const auto lookup = platform::SystemSessionLookup();
  const platform::TcpEndpoint local = open.LastLocal();
  const platform::TcpEndpoint peer = open.LastPeer();
  for (auto _ : state) {
    const platform::SessionLookupResult found = lookup->Find(local, peer);
    if (found.err) {
      state.SkipWithError(found.err.Text().c_str());
      break;
    }
    benchmark::DoNotOptimize(found.session.id.data());
  }
}
BENCHMARK(BM_FindSession)->Arg(10)->Arg(1000);

// A connection from another machine: the lookup that finds nothing.
void BM_FindNoSession(benchmark::State& state) {
  const LoopbackConnections open(static_cast<std::size_t>(state.range(0)));
  const auto lookup = platform::SystemSessionLookup();
  const platform::TcpEndpoint local = open.LastLocal();
  platform::TcpEndpoint peer = open.LastPeer();
  peer.address = {10, 1, 2, 3};
  for (auto _ : state) {
    const platform::SessionLookupResult found = lookup->Find(local, peer);
    benchmark::DoNotOptimize(found.err);
  }
}
BENCHMARK(BM_FindNoSession)->Arg(10)->Arg(1000);

}  // namespace
