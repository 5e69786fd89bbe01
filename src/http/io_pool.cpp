// http::IoPool: the server's I/O threads, one io_context each.
#include "http/io_pool.h"

#include <exception>
#include <thread>

#include "base/exception_text.h"
#include "platform/os.h"

namespace http {

namespace asio = boost::asio;

namespace {

// An exception that escapes an operation (an allocation failing inside the parser, say)
// ends that operation; its connection's coroutine is then destroyed, which closes the
// socket, and the thread goes back to serving the others.
void runThread(asio::io_context& context, const std::function<void(const std::string&)>& failed) {
  for (;;) {
    try {
      context.run();
      return;
    } catch (...) {
      if (failed) failed("an operation of an I/O thread ended by an exception: " + base::exceptionText(std::current_exception()));
    }
  }
}

}  // namespace

IoPool::IoPool() {
  const unsigned threads = platform::UsableCores();
  for (unsigned i = 0; i < threads; ++i) {
    contexts_.push_back(std::make_unique<asio::io_context>(1));
    keepRunning_.push_back(asio::make_work_guard(*contexts_.back()));
  }
}

std::vector<asio::any_io_executor> IoPool::Executors() const {
  std::vector<asio::any_io_executor> executors;
  for (const auto& context : contexts_) executors.push_back(context->get_executor());
  return executors;
}

void IoPool::Run(const std::function<void(const std::string& what)>& failed) {
  std::vector<std::jthread> threads;
  for (std::size_t i = 1; i < contexts_.size(); ++i) {
    threads.emplace_back([context = contexts_[i].get(), &failed] { runThread(*context, failed); });
  }
  runThread(First(), failed);
}

void IoPool::Stop() {
  for (const auto& context : contexts_) context->stop();
}

}  // namespace http
