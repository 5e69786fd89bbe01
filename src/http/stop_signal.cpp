// http::StopSignal: how the server is asked to stop, from any thread and at any time.
#include "http/stop_signal.h"

#include <utility>

namespace http {

void StopSignal::Request() {
  std::lock_guard lock(mutex_);
  requested_ = true;
  actOnce();
}

void StopSignal::Attach(std::function<void()> action) {
  std::lock_guard lock(mutex_);
  action_ = std::move(action);
  actOnce();
}

void StopSignal::Detach() {
  std::lock_guard lock(mutex_);
  action_ = nullptr;
}

// Under the lock, so that a request and a detach never cross: once Detach has returned,
// the action does not run.
void StopSignal::actOnce() {
  if (!requested_ || !action_ || acted_) return;
  acted_ = true;
  action_();
}

}  // namespace http
