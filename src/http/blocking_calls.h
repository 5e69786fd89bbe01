// http::runBlocking: a call that may block for long (a directory server), away from the I/O threads.
#pragma once

#include <boost/asio/awaitable.hpp>

#include <functional>

namespace http {

// Runs `call` on one of the process's few threads for blocking calls (an I/O thread that
// waited for one would hold up every connection on it); the calling coroutine waits
// without holding its thread and resumes on its own executor. The wait cannot be
// cancelled: a cancellation slot belongs to the coroutine's thread, and the call's thread
// must not touch it. What the call finds it leaves where the caller's lambda points.
boost::asio::awaitable<void> runBlocking(std::function<void()> call);

}  // namespace http
