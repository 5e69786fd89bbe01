// http::runBlocking: a call that may block for long (a directory server), away from the I/O threads.
#include "http/blocking_calls.h"

#include <boost/asio/associated_executor.hpp>
#include <boost/asio/async_result.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/thread_pool.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <utility>

namespace http {

namespace {

namespace asio = boost::asio;

// Four: session lookups are short unless the user directory stalls, and then more threads
// would only wait with it. Never destroyed: a call may still run when the process exits.
asio::thread_pool& blockingCallThreads() {
  static auto* const threads = new asio::thread_pool(4);
  return *threads;
}

}  // namespace

asio::awaitable<void> runBlocking(std::function<void()> call) {
  return asio::async_initiate<decltype(asio::use_awaitable), void()>(
      [](auto handler, std::function<void()> call) {
        const auto resumeOn = asio::get_associated_executor(handler);
        asio::post(blockingCallThreads(), [call = std::move(call), resumeOn, handler = std::move(handler)]() mutable {
          call();
          asio::post(resumeOn, std::move(handler));
        });
      },
      asio::use_awaitable, std::move(call));
}

}  // namespace http
