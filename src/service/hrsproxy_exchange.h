// service::exchangeWithHrsProxy: one XML request to the HRSProxy and its answer, as an outcome.
#pragma once

#include <boost/asio/awaitable.hpp>

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "service/hrsproxy_connection.h"

namespace service {

// How an exchange ended.
struct ExchangeOutcome {
  // The exchange was cut (the server stops): nobody waits for a reply, and the fields
  // below say nothing.
  bool cancelled = false;
  std::int32_t status = 0;  // 200, or 520 to 525 for the step that failed
  std::string message;      // the reply's message: "OK", or the failed step's fixed text
  std::string reason;       // why the step failed, for the operator; empty on success
  std::string answer;       // on success, the HRSProxy's answer as UTF-8 text (see answerText)
};

// The steps that an exchange announces as it begins them, so that the log shows where a
// request waits.
enum class ExchangeStep {
  Dialing,        // looking up and connecting to the HRSProxy
  ReadingLength,  // the request is sent; waiting for the answer's length field
};

// Encodes `xml` (UTF-8) into ISO-8859-15 and sends it to the HRSProxy at `address`
// ("host:port") in a frame of its own connection, then reads the framed answer. Runs on the
// calling coroutine's executor, and tells `announce`, on the same thread, of each step.
// Each step's failure is an outcome, with the details in its reason; so is the
// cancellation of the calling coroutine, which ends the step in progress at once. With
// `check`, a connection to a loopback address sends nothing unless the check passes
// (status 520); a remote address is not checked, as this machine cannot see its owner.
// `answerLimit` bounds the wait once connected; nothing: the request's bound.
boost::asio::awaitable<ExchangeOutcome> exchangeWithHrsProxy(std::string_view address, std::string xml,
                                                             const std::function<void(ExchangeStep)>& announce,
                                                             const PeerCheck& check = {},
                                                             std::optional<std::chrono::seconds> answerLimit = {});

}  // namespace service
