// logging::Level: the six severities, most severe first; ErrInvalidLogLevel.
#pragma once

#include <array>
#include <string_view>

#include "base/error.h"

namespace logging {

// A threshold T lets a level L through when L <= T.
enum class Level : int { CRITICAL = 0, ERROR = 1, WARNING = 2, NOTICE = 3, INFO = 4, DEBUG = 5 };

inline constexpr std::array<std::string_view, 6> levelNames = {
    "CRITICAL", "ERROR", "WARNING", "NOTICE", "INFO", "DEBUG"};

constexpr std::string_view String(Level level) { return levelNames[static_cast<int>(level)]; }

// The error for a level name that matches no entry of levelNames; nothing in
// this system converts names into levels. A function-local value, so it is ready whenever
// it is first asked for, also during other translation units' static initialisation.
inline const base::Error& ErrInvalidLogLevel() {
  static const base::Error err("logger: invalid log level");
  return err;
}

}  // namespace logging
