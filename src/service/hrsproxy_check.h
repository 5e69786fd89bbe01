// service::checkHrsProxy: the HRSProxy's answer to the version query, and the routing file's rule for this user, for the self-check.
#pragma once

#include <boost/asio/awaitable.hpp>

#include <chrono>
#include <vector>

#include "service/check_line.h"
#include "service/settings.h"

namespace service {

// The self-check waits less than a request for the HRSProxy's answer: a version query is
// answered at once, and whoever runs the check (a remote shell, monitoring) waits for it.
inline constexpr std::chrono::seconds checkAnswerLimit{10};

// Without a routing file, one line: the version query sent to `hrsproxy` through the same
// exchange as the dialog's, with the version or the failed step and its reason. With one,
// first a line for the file: parsed, and the rule that serves the user who runs the check,
// whose address then gets the version query.
boost::asio::awaitable<std::vector<CheckLine>> checkHrsProxy(const Settings& settings);

}  // namespace service
