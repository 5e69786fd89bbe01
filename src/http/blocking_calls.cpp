// http::runBlocking: a call that may block for long (a directory server), away from the I/O threads.
#include "http/blocking_calls.h"

namespace http {

// Four: session lookups are short unless the user directory stalls, and then more threads
// would only wait with it. Never destroyed: a call may still run when the process exits.
boost::asio::thread_pool& blockingCallThreads() {
  static auto* const threads = new boost::asio::thread_pool(4);
  return *threads;
}

}  // namespace http
