// http::OpenConnections: the server's open connections, and what ends them before their time.
#pragma once

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>
#include <boost/asio/cancellation_signal.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/intrusive/list.hpp>

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <optional>
#include <vector>

#include "http/wakeup.h"

namespace http {

// Connections open at once; beyond it a new one is closed at once, so that one client
// cannot use up the descriptors of everybody else on the machine.
inline constexpr std::size_t maxOpenConnections = 10'000;

// Knows every open connection, what it is doing, and since when it waits for a request.
// Three things end connections before their client or their time limits do:
// - Room. At the ceiling (descriptors running short, or the bound) the connection that has
//   waited longest for a request, kept alive after its replies or silent since it came,
//   makes way for a new one, which would otherwise wait in the listen queue behind idle ones.
// - The stop's beginning. Every connection waiting for a request ends; each request in
//   progress runs to the end of its reply.
// - The cut, when the stop's grace is over. Whatever is still open ends.
// A wait for a request is ended by cancelling that wait alone, so a request that has just
// arrived goes on; the cut cancels the connection's coroutine, which ends whatever it waits
// for, the exchange with the HRSProxy too. Cancellations are emitted on the connection's
// own thread.
//
// When the last connection has ended and none came for a moment, it says so (the server
// then hands the memory that a burst of connections left in the allocator back to the
// system).
class OpenConnections {
 public:
  // What a connection is doing, as far as ending it early goes.
  enum class Phase : unsigned char {
    AwaitingRequest,  // may make way for a new connection; ended when the stop begins
    Request,          // from a request's first byte to its reply: runs to its end
    Closing,          // after its last reply, dropping what the client still sends for a moment
  };

  // One connection, registered while it is open. Made on the listener's thread before its
  // coroutine starts, and kept alive until that coroutine has finished.
  class Connection : public boost::intrusive::list_base_hook<> {
   public:
    Connection(OpenConnections& set, boost::asio::any_io_executor executor);
    ~Connection();
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    // The slot of the connection's coroutine, which the cut cancels.
    boost::asio::cancellation_slot CancellationSlot() { return cut_.slot(); }
    // The slot of the connection's wait for a request, which room and the stop cancel.
    boost::asio::cancellation_slot IdleSlot() { return idle_.slot(); }
    // Written by the connection's own thread only.
    void SetPhase(Phase phase);
    // Whether the server stops: the connection then takes no further request.
    bool Stopping() const { return set_.Stopping(); }

   private:
    friend class OpenConnections;
    OpenConnections& set_;
    const boost::asio::any_io_executor executor_;
    const std::uint64_t serial_;
    boost::asio::cancellation_signal cut_;
    boost::asio::cancellation_signal idle_;
    std::atomic<Phase> phase_{Phase::AwaitingRequest};
    std::atomic<std::chrono::steady_clock::rep> idleSince_;
  };

  // `executors`: those of every thread that connections run on, the listener's first.
  // `ceiling`: how many connections may be open before idle ones make way, at most
  // maxOpenConnections (see descriptor_budget.h). `quiet`, unless null, runs on every
  // connection thread a moment after the last connection has ended, unless a new one came
  // (each thread's allocator keeps what its connections freed).
  OpenConnections(std::vector<boost::asio::any_io_executor> executors, std::size_t ceiling, void (*quiet)());
  OpenConnections(const OpenConnections&) = delete;
  OpenConnections& operator=(const OpenConnections&) = delete;

  std::size_t Count() const;
  bool Full() const { return Count() >= maxOpenConnections; }

  // Returns once there is room below the ceiling for one more connection. Meanwhile the
  // connection that has waited longest for a request makes way, one at a time; with none
  // waiting, it waits for one to end or to fall idle. At the bound, with none idle, it
  // returns at once: the next connection is refused (Full). On the listener's thread.
  boost::asio::awaitable<void> WaitForRoom();

  bool Stopping() const { return stopping_.load(); }

  // Begins the stop: connections that wait for a request are ended, and `allEnded` is woken
  // once no connection is left. Returns the number of requests in progress. Called once;
  // connections that register afterwards take no request.
  std::size_t BeginStop(const Wakeup& allEnded);

  // How many connections are in a request now.
  std::size_t InRequest() const;

  // Ends every connection that is still open.
  void Cut();

 private:
  void unregister(Connection& connection);
  std::uint64_t registerConnection(Connection& connection);
  // Asks the connection that has waited longest for a request to end; false when none waits.
  bool endLongestIdle();
  // On `executor`'s thread: cancels the waits for a request there (only that of `serial`,
  // if given), and with `cut` the coroutines of every connection there too.
  void endOnThread(const boost::asio::any_io_executor& executor, std::optional<std::uint64_t> serial, bool cut);
  void postToEveryThread(bool cut);
  std::size_t inRequest() const;  // under the lock
  void runQuietLater();           // on the listener's thread

  const std::vector<boost::asio::any_io_executor> executors_;
  const std::size_t ceiling_;
  std::atomic<bool> stopping_{false};
  mutable std::mutex mutex_;
  boost::intrusive::list<Connection> open_;
  std::uint64_t lastSerial_ = 0;
  std::optional<Wakeup> allEnded_;
  Wakeup room_;
  void (*const quiet_)();
  boost::asio::steady_timer quietTimer_;
  bool quietTimerArmed_ = false;
};

}  // namespace http
