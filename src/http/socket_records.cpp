// http::SocketRecords: the reactor's socket records, made in runs as the connections grow.
#include "http/socket_records.h"

#include <boost/asio/ip/tcp.hpp>

#include <algorithm>
#include <thread>
#include <vector>

namespace http {

#if defined(BOOST_ASIO_HAS_IOCP)

void SocketRecords::Cover(std::size_t) {}

#else

namespace {

// Records made ahead of the connections that may need them.
constexpr std::size_t ahead = 512;
constexpr std::size_t socketsPerConnection = 2;

}  // namespace

void SocketRecords::Cover(std::size_t open) {
  open = std::min(open, ceiling_);
  if (made_ >= socketsPerConnection * open + ahead / 2) return;
  // The reactor hands the run's sockets the free records first, and the `open` connections
  // hold one record each at least: the run holds enough sockets open together that the
  // records reach the target past both. It takes no more descriptors than the connections
  // below the ceiling may still open, so that no exchange is refused one meanwhile.
  const std::size_t target = socketsPerConnection * open + ahead;
  const std::size_t run = std::min(target - open, socketsPerConnection * (ceiling_ - open));
  // On a thread of its own: the allocator gives each thread an arena of its own, which
  // then holds the records and nothing else, also when the run falls into a burst whose
  // freed blocks would otherwise take them one here, one there.
  std::thread([this, run] {
    using tcp = boost::asio::ip::tcp;
    std::vector<tcp::socket> sockets;
    sockets.reserve(run);
    while (sockets.size() < run) {
      boost::system::error_code error;
      sockets.emplace_back(pool_.Next()).open(tcp::v4(), error);
      if (error) break;  // the reactor makes the rest as the sockets come
    }
  }).join();
  made_ = target;
}

#endif

}  // namespace http
