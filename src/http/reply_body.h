// http::ReplyBody: the bytes of one reply, its own or shared with other replies.
#pragma once

#include <memory>
#include <string>
#include <string_view>

namespace http {

// Bytes that never change and that any number of replies send at once, such as a stored
// file: each reply holds a reference, not a copy.
using SharedBytes = std::shared_ptr<const std::string>;

class ReplyBody {
 public:
  // Appends; a shared body becomes the reply's own first. The first append of a string
  // that the caller gives up takes it over without a copy.
  void Append(std::string_view bytes);
  void Append(std::string&& bytes);
  // The body is exactly `bytes` from now on, whatever was written before.
  void Share(SharedBytes bytes);

  std::string_view View() const { return shared_ ? std::string_view(*shared_) : std::string_view(owned_); }

 private:
  void makeOwn();

  std::string owned_;
  SharedBytes shared_;
};

// ReplyBody as the body of a Beast message; the session writes its bytes itself.
struct ReplyBodyType {
  using value_type = ReplyBody;
};

}  // namespace http
