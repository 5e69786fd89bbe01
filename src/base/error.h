// base::Error: an error as a value with a text; a default-constructed Error means success.
#pragma once

#include <string>
#include <utility>

namespace base {

// Operations that can fail return their result together with an Error. It is empty on
// success; otherwise Text() says what went wrong in words meant for a log line.
class Error {
 public:
  Error() = default;
  explicit Error(std::string text) : text_(std::move(text)), failed_(true) {}

  explicit operator bool() const { return failed_; }
  const std::string& Text() const { return text_; }

 private:
  std::string text_;
  bool failed_ = false;
};

}  // namespace base
