// http::runBlocking: a call that may block for long (a directory server), away from the I/O threads.
#pragma once

#include <boost/asio/awaitable.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/thread_pool.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <functional>
#include <utility>

namespace http {

// The process's few threads for blocking calls: an I/O thread that waited for one would
// hold up every connection on it. They run for the whole process.
boost::asio::thread_pool& blockingCallThreads();

// Runs `call` on one of those threads; the calling coroutine waits without holding its
// thread and resumes on its own executor.
template <typename Result>
boost::asio::awaitable<Result> runBlocking(std::function<Result()> call) {
  co_return co_await boost::asio::co_spawn(
      blockingCallThreads(), [call = std::move(call)]() -> boost::asio::awaitable<Result> { co_return call(); },
      boost::asio::use_awaitable);
}

}  // namespace http
