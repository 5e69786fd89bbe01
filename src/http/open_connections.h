// http::GracefulStop: the server's stop, as far as its connections go.
#pragma once

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/cancellation_signal.hpp>
#include <boost/intrusive/list.hpp>

#include <atomic>
#include <cstddef>
#include <functional>
#include <mutex>
#include <vector>

namespace http {

// Knows every open connection and what it is doing. When the stop begins, connections that
// wait for a request end at once, and each request in progress runs to the end of its reply;
// when the grace is over, whatever is still open is cut. A connection is ended by the
// cancellation of its coroutine, emitted on the connection's own thread, which ends the wait
// or the exchange (with the HRSProxy too) it is in.
class GracefulStop {
 public:
  // What a connection is doing, as far as its stop is concerned.
  enum class Phase : unsigned char {
    AwaitingRequest,  // ended when the stop begins
    Request,          // from a request's first byte to its reply: runs to its end
    Closing,          // after its last reply, dropping what the client still sends for a moment
  };

  // One connection, registered while it is open. Made on the thread that accepts, before its
  // coroutine starts, and kept alive until that coroutine has finished; its cancellation
  // slot is the coroutine's.
  class Connection : public boost::intrusive::list_base_hook<> {
   public:
    Connection(GracefulStop& stop, boost::asio::any_io_executor executor);
    ~Connection();
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    boost::asio::cancellation_slot CancellationSlot() { return cancel_.slot(); }
    // Written by the connection's own thread only.
    void SetPhase(Phase phase) { phase_.store(phase, std::memory_order_relaxed); }
    // Whether the server stops: the connection then takes no further request.
    bool Stopping() const { return stop_.Stopping(); }

   private:
    friend class GracefulStop;
    GracefulStop& stop_;
    const boost::asio::any_io_executor executor_;
    boost::asio::cancellation_signal cancel_;
    std::atomic<Phase> phase_{Phase::AwaitingRequest};
  };

  // `executors`: those of every thread that connections run on.
  explicit GracefulStop(std::vector<boost::asio::any_io_executor> executors);
  GracefulStop(const GracefulStop&) = delete;
  GracefulStop& operator=(const GracefulStop&) = delete;

  bool Stopping() const { return stopping_.load(); }

  // Begins the stop: connections that wait for a request are ended, and `done` runs once
  // every connection has ended (on the thread of the last one, or here when none is open).
  // Returns the number of requests in progress. Called once; connections that register
  // afterwards take no request.
  std::size_t Begin(std::function<void()> done);

  // Ends every connection that is still open; returns how many of them were in a request.
  std::size_t Cut();

 private:
  void unregister(Connection& connection);
  // Emits the cancellation of the connections on `executor`'s thread that wait for a
  // request, or of all of them; runs on that thread.
  void endConnections(const boost::asio::any_io_executor& executor, bool evenInRequest);
  void postToEveryThread(bool evenInRequest);
  std::size_t inRequest() const;  // under the lock

  const std::vector<boost::asio::any_io_executor> executors_;
  std::atomic<bool> stopping_{false};
  std::mutex mutex_;
  boost::intrusive::list<Connection> open_;
  std::function<void()> done_;
};

}  // namespace http
