// http::makeReply: the HTTP message a handler's reply writer describes.
#pragma once

#include <boost/beast/http/message.hpp>

#include <string>
#include <string_view>

#include "http/reply_body.h"
#include "http/request.h"
#include "http/response_writer.h"

namespace http {

using Reply = boost::beast::http::response<ReplyBodyType>;

// Everything the handler set, as it set it (a header set to "" goes out empty), plus:
// a Content-Type sniffed from the body when none was set, Date when none was set,
// Content-Length, and the Connection header that says whether the connection stays.
// The connection stays when the request allows it, its body was read and the handler
// did not ask to close. A HEAD reply keeps the body's length but not its bytes.
Reply makeReply(ResponseWriter& w, const Request& r, bool requestKeepsAlive);

// The status line and header fields of the reply as they go on the wire, up to and with
// the empty line; the body follows them.
std::string replyHead(const Reply& reply);

// The reply to a request that cannot be handled: the status, its reason as the text
// body, and a closing connection.
Reply plainReply(int status);

}  // namespace http
