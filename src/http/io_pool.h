// http::IoPool: the server's I/O threads, one io_context each.
#pragma once

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>

#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace http {

// One thread per processor core that the process may run on: a thread more would only
// wait for a core, and a reply behind it for that thread. A connection stays on the
// thread it was handed to, so neither its socket nor its timer needs a lock or a strand,
// and no completion wakes another thread. The contexts run until Stop, also while they
// have nothing to do.
class IoPool {
 public:
  IoPool();
  IoPool(const IoPool&) = delete;
  IoPool& operator=(const IoPool&) = delete;

  // The context of the listener and of the server's own timers.
  boost::asio::io_context& First() { return *contexts_.front(); }
  // The context of the next connection, in turn; called from the listener only, or from a
  // thread that it waits for.
  boost::asio::io_context& Next() { return *contexts_[next_++ % contexts_.size()]; }
  // Those of every context, the first's first.
  std::vector<boost::asio::any_io_executor> Executors() const;

  // Runs every context, the first on the calling thread, until Stop. An exception that
  // escapes an operation is told to `failed` (from that thread), and the thread goes on.
  void Run(const std::function<void(const std::string& what)>& failed);
  // Safe from any thread.
  void Stop();

 private:
  std::vector<std::unique_ptr<boost::asio::io_context>> contexts_;
  std::vector<boost::asio::executor_work_guard<boost::asio::io_context::executor_type>> keepRunning_;
  std::size_t next_ = 0;
};

}  // namespace http
