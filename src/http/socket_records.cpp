// http::SocketRecords: the reactor's socket records, made in runs as the connections grow.
#include "http/socket_records.h"

#include <boost/asio/ip/tcp.hpp>

#include <algorithm>
#include <vector>

namespace http {

#if defined(BOOST_ASIO_HAS_IOCP)

void SocketRecords::Cover(std::size_t) {}

#else

namespace {

// Opening and closing 512 sockets takes the listener about a millisecond.
constexpr std::size_t recordsPerRun = 512;
constexpr std::size_t socketsPerConnection = 2;

}  // namespace

void SocketRecords::Cover(std::size_t open) {
  const std::size_t wanted = socketsPerConnection * std::min(open, ceiling_) + recordsPerRun / 2;
  if (made_ >= std::min(wanted, socketsPerConnection * ceiling_)) return;
  const std::size_t spare = socketsPerConnection * (ceiling_ - std::min(open, ceiling_));
  using tcp = boost::asio::ip::tcp;
  std::vector<tcp::socket> sockets;
  sockets.reserve(std::min(recordsPerRun, spare));
  while (sockets.size() < sockets.capacity()) {
    boost::system::error_code error;
    sockets.emplace_back(pool_.Next()).open(tcp::v4(), error);
    if (error) break;  // the reactor makes the rest as the sockets come
  }
  made_ += recordsPerRun;
}

#endif

}  // namespace http
