// http::ReplyBody: the bytes of one reply, its own or shared with other replies.
#include "http/reply_body.h"

#include <utility>

namespace http {

void ReplyBody::Append(std::string_view bytes) {
  makeOwn();
  owned_.append(bytes);
}

void ReplyBody::Append(std::string&& bytes) {
  makeOwn();
  if (owned_.empty()) {
    owned_ = std::move(bytes);
  } else {
    owned_.append(bytes);
  }
}

void ReplyBody::Share(SharedBytes bytes) {
  owned_ = std::string();
  shared_ = std::move(bytes);
}

void ReplyBody::makeOwn() {
  if (!shared_) return;
  owned_ = *shared_;
  shared_.reset();
}

}  // namespace http
