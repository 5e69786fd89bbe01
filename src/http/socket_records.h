// http::SocketRecords: the reactor's socket records, made in runs as the connections grow.
#pragma once

#include <cstddef>

#include "http/io_pool.h"

namespace http {

// Asio's reactor (epoll; Windows' completion ports have none) keeps a record of about 170
// bytes for every socket it has registered, and reuses it for later sockets, but never
// frees it. Made one at a time during a burst, these records lie scattered among the
// burst's short-lived allocations and keep most of their pages from going back to the
// system afterwards: a burst of 1,000 requests left 7 MB behind. Made here in runs, ahead
// of the connections that use them, they lie together, and 10 s after such a burst
// 2.5 MB are left in all. Nothing is made before the first connection, so a service at
// rest holds only what its busiest moment needed, with 512 to spare.
class SocketRecords {
 public:
  // `ceiling`: the most connections that may be open at once (descriptor_budget.h).
  SocketRecords(IoPool& pool, std::size_t ceiling) : pool_(pool), ceiling_(ceiling) {}

  // Makes sure that the reactors have records for `open` connections, two sockets each
  // (the client's and the exchange's with the HRSProxy), with some to spare; the
  // connections come to the I/O threads in turn, and so do the records. On the
  // listener's thread, which waits for a run (a millisecond or a few).
  void Cover(std::size_t open);

 private:
  IoPool& pool_;
  const std::size_t ceiling_;
  std::size_t made_ = 0;
};

}  // namespace http
