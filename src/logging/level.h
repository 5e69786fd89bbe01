// logging::Level: the six severities, most severe first.
#pragma once

#include <array>
#include <string_view>

namespace logging {

// A threshold T lets a level L through when L <= T.
enum class Level : int { CRITICAL = 0, ERROR = 1, WARNING = 2, NOTICE = 3, INFO = 4, DEBUG = 5 };

inline constexpr std::array<std::string_view, 6> levelNames = {
    "CRITICAL", "ERROR", "WARNING", "NOTICE", "INFO", "DEBUG"};

constexpr std::string_view String(Level level) { return levelNames[static_cast<int>(level)]; }

}  // namespace logging
