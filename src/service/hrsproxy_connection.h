// service::HrsProxyConnection: one TCP connection to the HRSProxy, for one framed exchange.
#pragma once

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>
#include <boost/beast/core/tcp_stream.hpp>

#include <array>
#include <chrono>
#include <functional>
#include <cstddef>
#include <span>
#include <string>
#include <string_view>

#include "base/error.h"
#include "platform/session_lookup.h"

namespace service {

// Tells whether the request may go to whoever answers at the far end (`remote`) of the
// exchange's connection from `local`; its error names why not. A blocking call: it runs off
// the I/O thread.
using PeerCheck = std::function<base::Error(const platform::TcpEndpoint& local, const platform::TcpEndpoint& remote)>;

// The limit on name resolution and connection set-up together.
inline constexpr std::chrono::seconds hrsproxyConnectLimit{2};
// The bound on the whole wait for the HRSProxy once connected: writing the request and
// reading its answer. The HRSProxy talks to a remote registration server and may be
// slow, but a peer that never answers must not hold a socket forever.
inline constexpr std::chrono::seconds hrsproxyAnswerLimit{120};
// The frame's length field: eight ASCII characters in both directions.
inline constexpr std::size_t lengthFieldSize = 8;

// Each step is a coroutine on the executor of the client's connection, so waiting for the
// HRSProxy holds no thread. The connection is closed when the object ends; it is never
// shared or reused.
//
// A step's error is the reason for the operator: the step ("lookup", "connect", "write",
// "read length", "read answer"), the system's error text or the time limit that passed,
// and for a read how many of the expected bytes had arrived, as in
// "read answer: the HRSProxy closed the connection, 57 of 114 bytes read".
class HrsProxyConnection {
 public:
  // `answerLimit` bounds the wait once connected (the self-check waits less than a request).
  explicit HrsProxyConnection(boost::asio::any_io_executor executor, std::chrono::seconds answerLimit = hrsproxyAnswerLimit)
      : stream_(std::move(executor)), answerLimit_(answerLimit) {}
  HrsProxyConnection(const HrsProxyConnection&) = delete;
  HrsProxyConnection& operator=(const HrsProxyConnection&) = delete;

  // Looks up and connects to "host:port" (a name or an IP literal) within
  // hrsproxyConnectLimit; the wait of the later steps starts then.
  boost::asio::awaitable<base::Error> Connect(std::string_view address);
  // Runs `check` on the connection made, when it leads to this machine; a remote address is
  // not checked, as this machine cannot see who listens there.
  boost::asio::awaitable<base::Error> CheckPeer(const PeerCheck& check) const;
  // Writes all of head, then all of body, in one gathered write: a frame goes out whole
  // without being copied together first.
  boost::asio::awaitable<base::Error> Write(std::string_view head, std::string_view body);
  // Reads the answer's length field, and with it whatever of the answer has arrived: a
  // usual answer of a few KB comes in the same read.
  boost::asio::awaitable<base::Error> ReadLength(std::span<char, lengthFieldSize> field);
  // Reads `length` bytes into answer, beginning with those that came with the length
  // field. The buffer grows with the bytes that arrive, never ahead of them by more than
  // it holds already (and 64 KiB at first): an announced length alone allocates nothing
  // large.
  boost::asio::awaitable<base::Error> ReadAnswer(std::size_t length, std::string& answer);

 private:
  // Reads until buffer is full; the end of the stream before that is an error. Adds what
  // arrived to `read`.
  boost::asio::awaitable<boost::system::error_code> readFull(std::span<char> buffer, std::size_t& read);

  boost::beast::tcp_stream stream_;
  std::chrono::seconds answerLimit_;
  std::chrono::steady_clock::time_point answerDeadline_;
  // The first bytes of the answer frame: its length field and the answer's beginning.
  std::array<char, 4096> head_;
  std::size_t headSize_ = 0;
};

}  // namespace service
