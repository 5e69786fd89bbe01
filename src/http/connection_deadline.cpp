// http::ConnectionDeadline: the one timer of a client connection, which closes its socket
// when the step in progress runs out of time.
#include "http/connection_deadline.h"

#include <boost/asio/error.hpp>

namespace http {

ConnectionDeadline::ConnectionDeadline(boost::asio::ip::tcp::socket& socket)
    : state_(std::make_shared<State>(socket)) {}

ConnectionDeadline::~ConnectionDeadline() {
  state_->socket = nullptr;
  state_->timer.cancel();
}

void ConnectionDeadline::ExpiresAfter(Clock::duration limit) { set(Clock::now() + limit); }

void ConnectionDeadline::ExpiresAt(Clock::time_point deadline) { set(deadline); }

void ConnectionDeadline::ExpiresNever() { set(Clock::time_point::max()); }

void ConnectionDeadline::set(Clock::time_point deadline) {
  state_->deadline = deadline;
  if (deadline < state_->armedFor) arm(state_);  // the running wait would end too late
}

void ConnectionDeadline::arm(const std::shared_ptr<State>& state) {
  state->armedFor = state->deadline;
  state->timer.expires_at(state->deadline);  // ends a running wait with operation_aborted
  state->timer.async_wait([state](const boost::system::error_code& error) {
    if (error == boost::asio::error::operation_aborted || state->socket == nullptr) return;
    if (Clock::now() < state->deadline) return arm(state);  // the deadline moved later
    boost::system::error_code ignored;
    state->expired = true;
    state->socket->close(ignored);  // the step waiting on the socket ends with an error
  });
}

}  // namespace http
