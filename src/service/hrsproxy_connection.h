// service::HrsProxyConnection: one TCP connection to the HRSProxy, for one framed exchange.
#pragma once

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>

#include <chrono>
#include <span>
#include <string_view>

#include "base/error.h"

namespace service {

// The limit on name resolution and connection set-up together.
inline constexpr std::chrono::seconds hrsproxyConnectLimit{2};
// The bound on the whole wait for the HRSProxy once connected: writing the request and
// reading its answer. The HRSProxy talks to a remote registration server and may be
// slow, but a peer that never answers must not hold a thread and a socket forever.
inline constexpr std::chrono::seconds hrsproxyAnswerLimit{120};

// Each step blocks the calling thread. The socket runs on an io_context of its own, so a
// step can be given a deadline: the step's asynchronous operation races a timer, and the
// context runs only until the first of them finishes. The connection is closed when the
// object ends; it is never shared or reused.
class HrsProxyConnection {
 public:
  HrsProxyConnection() = default;
  HrsProxyConnection(const HrsProxyConnection&) = delete;
  HrsProxyConnection& operator=(const HrsProxyConnection&) = delete;

  // Connects to "host:port" (a name or an IP literal) within hrsproxyConnectLimit; the
  // wait of the later steps starts then.
  base::Error Connect(std::string_view address);
  // Writes all of bytes in one call.
  base::Error Write(std::string_view bytes);
  // Reads until buffer is full; the end of the stream before that is an error.
  base::Error ReadFull(std::span<char> buffer);

 private:
  boost::asio::io_context context_;
  boost::asio::ip::tcp::socket socket_{context_};
  std::chrono::steady_clock::time_point answerDeadline_;
};

}  // namespace service
