// http::OpenConnections: the server's open connections, and what ends them before their time.
#pragma once

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>
#include <boost/asio/cancellation_signal.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/intrusive/list.hpp>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "http/wakeup.h"

namespace http {

// Connections open at once; beyond it a new one is closed at once, so that one client
// cannot use up the descriptors of everybody else on the machine.
inline constexpr std::size_t maxOpenConnections = 10'000;

// Knows every open connection, what it is doing, and since when it waits for a request.
// Three things end connections before their client or their time limits do:
// - Room. At the ceiling (descriptors running short, or the bound) the slowest connection
//   that holds a place without using it makes way for a new one, which would otherwise wait
//   in the listen queue behind it: one waiting for a request (kept alive after its replies,
//   or silent since it came) or one whose header is still arriving. Each is behind by how
//   long it has waited less the time its header bytes earn at the minimum rate, so one that
//   sent a byte and stopped counts as idle since then. When sessions are known, no user
//   holds more than half of the ceiling.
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
    Header,           // from a request's first byte to the end of its header: may make way
    Request,          // from the end of a request's header to its reply: runs to its end
    Closing,          // after its last reply, dropping what the client still sends for a moment
  };

  // One connection, registered while it is open. Made on the listener's thread before its
  // coroutine starts, and kept alive until that coroutine has finished. Registered only
  // once fully built, since other threads read it from then on.
  class Connection : public boost::intrusive::list_base_hook<> {
   public:
    Connection(OpenConnections& set, boost::asio::any_io_executor executor);
    ~Connection();
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    // The slot of the connection's coroutine, which the cut cancels.
    boost::asio::cancellation_slot CancellationSlot() { return cut_.slot(); }
    // The slot of the connection's wait for a request or for the rest of its header, which
    // room (and, for the wait for a request, the stop) cancels.
    boost::asio::cancellation_slot IdleSlot() { return idle_.slot(); }
    // Written by the connection's own thread only.
    void SetPhase(Phase phase);
    // How much of its header has arrived, in the Header phase.
    void SetHeaderBytes(std::size_t bytes) { headerBytes_.store(bytes, std::memory_order_relaxed); }
    // Counts the connection as one of `user`'s; false when that user holds half of the
    // ceiling already (the connection should then end). Called once at most, on the
    // connection's own thread.
    bool ClaimForUser(std::string user);
    std::size_t UserLimit() const { return set_.PerUserLimit(); }
    // Whether the server stops: the connection then takes no further request.
    bool Stopping() const { return set_.Stopping(); }

   private:
    friend class OpenConnections;
    // The time by which the connection is behind, the earliest one the slowest.
    std::chrono::steady_clock::rep behindSince() const;

    OpenConnections& set_;
    const boost::asio::any_io_executor executor_;
    std::uint64_t serial_ = 0;  // set under the set's lock
    std::string user_;          // set under the set's lock; empty: not counted for a user
    boost::asio::cancellation_signal cut_;
    boost::asio::cancellation_signal idle_;
    std::atomic<Phase> phase_{Phase::AwaitingRequest};
    std::atomic<std::chrono::steady_clock::rep> phaseSince_;
    std::atomic<std::size_t> headerBytes_{0};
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
  std::size_t Ceiling() const { return ceiling_; }
  bool Full() const { return Count() >= maxOpenConnections; }

  // Returns once there is room below the ceiling for one more connection, and whether the
  // ceiling was reached. Meanwhile the slowest connection that holds a place without using
  // it makes way, one at a time; with none such, it waits for one to end or to fall idle.
  // At the bound, with none idle, it returns at once: the next connection is refused
  // (Full). On the listener's thread; several listeners may wait at once.
  boost::asio::awaitable<bool> WaitForRoom();

  // The most connections one user may hold when sessions are known: half of the ceiling.
  std::size_t PerUserLimit() const { return std::max<std::size_t>(ceiling_ / 2, 1); }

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
  void registerConnection(Connection& connection);
  bool claimForUser(Connection& connection, std::string user);
  // Asks the slowest connection that holds a place without using it to end; false when
  // there is none.
  bool endSlowest();
  // On `executor`'s thread: cancels the waits for a request there (only that of `serial`,
  // if given, and then its wait for the rest of a header too), and with `cut` the
  // coroutines of every connection there too.
  void endOnThread(const boost::asio::any_io_executor& executor, std::optional<std::uint64_t> serial, bool cut);
  void postToEveryThread(bool cut);
  std::size_t inRequest() const;  // under the lock
  void runQuietLater();           // on the listener's thread

  const std::vector<boost::asio::any_io_executor> executors_;
  const std::size_t ceiling_;
  std::atomic<bool> stopping_{false};
  mutable std::mutex mutex_;
  boost::intrusive::list<Connection> open_;
  std::unordered_map<std::string, std::size_t> perUser_;
  std::uint64_t lastSerial_ = 0;
  std::optional<Wakeup> allEnded_;
  Wakeup room_;
  void (*const quiet_)();
  boost::asio::steady_timer quietTimer_;
  bool quietTimerArmed_ = false;
};

}  // namespace http
