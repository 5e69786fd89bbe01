// http::reserveSocketRecords: the reactor's socket records, made at start in one run.
#pragma once

#include "http/io_pool.h"

namespace http {

// Asio's reactor keeps a small record for every socket it has registered and reuses it
// for later sockets, but never frees it. Made during a burst, these records lie scattered
// among the burst's short-lived allocations and keep most of their pages from going back
// to the system afterwards; made here in one run, they lie together (about 170 bytes
// each). Each I/O thread's reactor has records of its own; connections come to them in
// turn, and so are the records shared out here. Under a low descriptor limit fewer are made.
void reserveSocketRecords(IoPool& pool);

}  // namespace http
