// http::reserveSocketRecords: the reactor's socket records, made at start in one run.
#include "http/socket_records.h"

#include <boost/asio/ip/tcp.hpp>

#include <cstddef>
#include <vector>

#include "http/open_connections.h"

namespace http {

namespace {

// One for every connection that may be open, and a burst of 1,000 requests to the
// HRSProxy, two sockets each, with some room. Fewer, and a burst of idle connections
// leaves about 2 KB per connection behind after they have closed. With completion ports
// (Windows) sockets are not registered with a reactor at all, and 12,048 of them took ten
// seconds to open under Wine: there the former 2,048 stay.
#if defined(BOOST_ASIO_HAS_IOCP)
constexpr std::size_t reservedSocketRecords = 2'048;
#else
constexpr std::size_t reservedSocketRecords = maxOpenConnections + 2'048;
#endif

}  // namespace

void reserveSocketRecords(IoPool& pool) {
  using tcp = boost::asio::ip::tcp;
  std::vector<tcp::socket> sockets;
  sockets.reserve(reservedSocketRecords);
  for (std::size_t i = 0; i < reservedSocketRecords; ++i) {
    boost::system::error_code error;
    sockets.emplace_back(pool.Next()).open(tcp::v4(), error);
    if (error) break;  // a low descriptor limit: fewer records, nothing else changes
  }
}

}  // namespace http
