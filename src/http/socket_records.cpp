// http::SocketRecords: the reactor's socket records, made in runs as the connections grow.
#include "http/socket_records.h"

#include <boost/asio/ip/tcp.hpp>

#include <algorithm>
#include <new>
#include <system_error>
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

// Opens `count` sockets, in turn on the pool's threads, and closes them together. With too
// few descriptors or too little memory fewer: the reactor makes the rest as sockets come.
void openTogether(IoPool& pool, std::size_t count) {
  using tcp = boost::asio::ip::tcp;
  try {
    std::vector<tcp::socket> sockets;
    sockets.reserve(count);
    while (sockets.size() < count) {
      boost::system::error_code error;
      sockets.emplace_back(pool.Next()).open(tcp::v4(), error);
      if (error) break;
    }
  } catch (const std::bad_alloc&) {
  }
}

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
  try {
    std::thread([this, run] { openTogether(pool_, run); }).join();
  } catch (const std::system_error&) {
    // No thread: the reactor makes them as the sockets come.
  }
  made_ = target;
}

#endif

}  // namespace http
