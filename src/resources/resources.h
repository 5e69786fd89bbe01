// resources::Asset: the files the service serves, looked up by name in the embedded store.
#pragma once

#include <string>
#include <string_view>

#include "base/error.h"

namespace resources {

// The bytes of one read, or the error that stopped it. `bytes` is the caller's own copy.
struct ReadResult {
  std::string bytes;
  base::Error err;
};

// The decompressed content of the named asset, such as "static/index.html". Backslashes
// in the name count as slashes; nothing else about the name is adjusted. Safe to call
// from any number of threads.
ReadResult Asset(std::string_view name);

// Whether every stored file decompresses: the first failure, in Asset's words, or none.
// Run once at start, so that a damaged store ends the start instead of a request.
base::Error CheckAssets();

}  // namespace resources
