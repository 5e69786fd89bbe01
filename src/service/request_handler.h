// service::requestHandler: POST /request, forwarding one XML request to the HRSProxy.
#pragma once

#include <boost/asio/awaitable.hpp>

#include "http/request.h"
#include "http/response_writer.h"
#include "service/hrsproxy_health.h"
#include "service/settings.h"

namespace service {

// Answers every request, whatever its method, with exactly one Response record: the
// HRSProxy's answer on success, or the code of the step that failed. The exchange runs on
// the calling coroutine's executor. Each exchange's end goes to `health`.
boost::asio::awaitable<void> requestHandler(http::ResponseWriter& w, const http::Request& r, const service::Settings& settings,
                                            HrsProxyHealth& health);

}  // namespace service
