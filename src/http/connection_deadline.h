// http::ConnectionDeadline: the one timer of a client connection, which closes its socket
// when the step in progress runs out of time.
#pragma once

#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/steady_timer.hpp>

#include <chrono>
#include <memory>

namespace http {

// Setting a deadline costs a clock read: the timer is armed again only when a deadline
// comes earlier than the wait already running, and when that wait ends before the
// deadline (which has moved later meanwhile). Arming a timer for every read and write
// would cost more than the read or write of a small request. The connection's socket
// and this object belong to one thread (an io_context that one thread runs).
class ConnectionDeadline {
 public:
  using Clock = std::chrono::steady_clock;

  explicit ConnectionDeadline(boost::asio::ip::tcp::socket& socket);
  ~ConnectionDeadline();
  ConnectionDeadline(const ConnectionDeadline&) = delete;
  ConnectionDeadline& operator=(const ConnectionDeadline&) = delete;

  // The step that begins now must end within limit, or the socket is closed.
  void ExpiresAfter(Clock::duration limit);
  // The step that begins now must end by deadline, or the socket is closed.
  void ExpiresAt(Clock::time_point deadline);
  // The steps from now on have no limit (until the next ExpiresAfter).
  void ExpiresNever();
  // Whether a deadline has passed and closed the socket.
  bool Expired() const { return state_->expired; }

 private:
  // Shared with the timer's handler, which may run after the connection has ended.
  struct State {
    explicit State(boost::asio::ip::tcp::socket& socket) : socket(&socket), timer(socket.get_executor()) {}
    boost::asio::ip::tcp::socket* socket;  // null once the connection has ended
    boost::asio::steady_timer timer;
    Clock::time_point deadline = Clock::time_point::max();
    Clock::time_point armedFor = Clock::time_point::max();
    bool expired = false;
  };

  void set(Clock::time_point deadline);
  static void arm(const std::shared_ptr<State>& state);

  std::shared_ptr<State> state_;
};

}  // namespace http
