// service::checkRequestSource: refuses requests to "/request" that a foreign web page made.
#pragma once

#include <string_view>

#include "base/error.h"
#include "http/request.h"

namespace service {

// Any web page the user visits can make the browser post to this service, and a page
// under a name re-pointed to this machine can even read the answers. So a request is
// refused when it carries more than one Origin, an Origin other than the service's own as
// the browser sees it ("http://" and the Host header), a Sec-Fetch-Site other than
// "same-origin" or "none" (the browser saying that another page made it), or when its
// Host header names anything but localhost, an IP literal or the host of the bind
// address. Requests without these fields (scripts, HTTP/1.0 clients) pass. The error
// names what was refused, quoting the client's text.
base::Error checkRequestSource(const http::Request& r, std::string_view bindAddress);

}  // namespace service
