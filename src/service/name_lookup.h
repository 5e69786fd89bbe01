// service::NameLookups: name lookups that end at their deadline and never wait for one another.
#pragma once

#include <boost/asio/awaitable.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/system/error_code.hpp>

#include <atomic>
#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace service {

using Endpoints = std::vector<boost::asio::ip::tcp::endpoint>;

// Resolves a host and a port to endpoints, blocking the calling thread until the name
// service answers or gives up.
using BlockingResolve =
    std::function<boost::system::error_code(const std::string& host, const std::string& port, Endpoints& out)>;

// Asio's resolver runs the lookups of an io_context one after another on one hidden
// thread, and the system cannot stop a lookup once it has begun: one lookup that a
// stalled name service holds up would hold up every later one, even after the name
// service has recovered. So each lookup here runs on a thread of its own, and its caller
// stops waiting at the deadline; the thread ends whenever the system gives up, and its
// late result is dropped. At most maxRunning lookups run at once, so that a stalled
// name service cannot make threads without end; beyond that a lookup fails at once.
class NameLookups {
 public:
  NameLookups(BlockingResolve resolve, std::size_t maxRunning);

  // The endpoints of host and port, or the lookup's error: asio::error::timed_out when
  // the deadline came first, host_not_found_try_again when too many lookups still run.
  // Waits on the calling coroutine's executor and holds no thread of it.
  boost::asio::awaitable<boost::system::error_code> Resolve(std::string host, std::string port,
                                                             std::chrono::steady_clock::time_point deadline,
                                                             Endpoints& out) const;

 private:
  BlockingResolve resolve_;
  std::size_t maxRunning_;
  // Shared with the lookup threads, which may outlive this object.
  std::shared_ptr<std::atomic<std::size_t>> running_ = std::make_shared<std::atomic<std::size_t>>(0);
};

// The lookups of the system's name service, for the whole process.
const NameLookups& systemNameLookups();

}  // namespace service
