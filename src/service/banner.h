// service::bannerText: the banner the service prints to standard output at start-up.
#pragma once

#include <string_view>

namespace service {

// The name in character art beside a small figure, and what the service does. The port
// numbers in the text are fixed; they do not follow the options.
std::string_view bannerText();

}  // namespace service
