// base::Error: an error as a value with a text; a default-constructed Error means success.
#pragma once

#include <string>
#include <system_error>
#include <utility>

namespace base {

// Operations that can fail return their result together with an Error. It is empty on
// success; otherwise Text() says what went wrong in words meant for a log line.
class Error {
 public:
  Error() = default;
  explicit Error(std::string text) : text_(std::move(text)), failed_(true) {}
  // With the system's error behind it, for a caller that tells causes apart.
  Error(std::string text, std::error_code cause) : text_(std::move(text)), cause_(cause), failed_(true) {}

  explicit operator bool() const { return failed_; }
  const std::string& Text() const { return text_; }
  // The system's error (errno, a Windows or Winsock code); empty when none was given.
  const std::error_code& Cause() const { return cause_; }

 private:
  std::string text_;
  std::error_code cause_;
  bool failed_ = false;
};

}  // namespace base
