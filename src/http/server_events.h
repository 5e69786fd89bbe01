// http::ServerEvents: what the server tells its operator about connections it ends itself.
#pragma once

#include <string_view>

namespace http {

// The kinds of event; the receiver may, for example, limit how often each is written.
enum class ServerEvent {
  Refused,         // a request refused before its handler (400, 431, 501)
  TimedOut,        // a connection closed when a time limit passed
  ConnectionCap,   // a connection closed at once: the limit on open connections is reached
  CeilingReached,  // as many connections are open as the descriptors allow: the slowest make way
  AcceptFailed,    // accepting a connection failed (for example, no descriptors left)
  HandlerFailed,   // an exception ended a request, answered with 500 where still possible
};

// The server's layer reports through this interface and knows nothing of the log. Report
// is called from every I/O thread at once and must not block for long. `client` is the
// peer's address ("127.0.0.1:50312", empty when there is none); `reason` may hold text the
// client chose.
class ServerEvents {
 public:
  virtual ~ServerEvents() = default;
  virtual void Report(ServerEvent event, std::string_view client, std::string_view reason) = 0;

  // On the I/O thread of a connection, before its first request is read.
  virtual void Serving() {}
  // Right before a reply is written, on its I/O thread: whatever its request logged must
  // be kept by then. It may wait that long (for the log file's write), and no longer.
  virtual void Replying() {}
};

}  // namespace http
