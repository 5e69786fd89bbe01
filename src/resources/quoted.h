// resources::quoted: a name in double quotes with backslash escapes, for error texts.
#pragma once

#include <string>
#include <string_view>

namespace resources {

// Quotes and backslashes are escaped, control characters become \n, \t, \xNN and the like,
// bytes that are not UTF-8 become \xNN, and other UTF-8 characters stay as they are
// (the C1 controls excepted, written \u00NN).
std::string quoted(std::string_view text);

}  // namespace resources
