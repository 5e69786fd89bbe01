// base::exceptionText: what an exception that ended something says, for the operator's line.
#pragma once

#include <exception>
#include <string>

namespace base {

// The exception's what(), or a fixed text for one that is no std::exception.
inline std::string exceptionText(const std::exception_ptr& thrown) {
  try {
    std::rethrow_exception(thrown);
  } catch (const std::exception& e) {
    return e.what();
  } catch (...) {
  }
  return "an exception of unknown type";
}

}  // namespace base
