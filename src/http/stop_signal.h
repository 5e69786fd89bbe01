// http::StopSignal: how the server is asked to stop, from any thread and at any time.
#pragma once

#include <functional>
#include <mutex>

namespace http {

// The request may come before the server runs (a signal during start-up) or while it runs;
// either way the server's action runs once, on the first request.
class StopSignal {
 public:
  // Safe from any thread; later requests change nothing.
  void Request();

  // The action the first request runs: at once when the request came already. Attached by
  // the server while it runs, detached before it returns.
  void Attach(std::function<void()> action);
  void Detach();

 private:
  void actOnce();

  std::mutex mutex_;
  std::function<void()> action_;
  bool requested_ = false;
  bool acted_ = false;
};

}  // namespace http
