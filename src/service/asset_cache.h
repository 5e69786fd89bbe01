// service::AssetCache: each stored file decompressed once, at its first request, and then
// shared by every reply that sends it.
#pragma once

#include <functional>
#include <map>
#include <mutex>
#include <utility>
#include <string>
#include <string_view>

#include "base/error.h"
#include "http/reply_body.h"
#include "resources/resources.h"

namespace service {

using AssetLookup = std::function<resources::ReadResult(std::string_view name)>;

// A client that asks for a file many times at once, and reads none of the replies, would
// otherwise hold a decompressed copy per reply. Only names the lookup finds are kept, so
// the cache holds no more than the store. Safe to use from any number of threads.
class AssetCache {
 public:
  explicit AssetCache(AssetLookup lookup) : lookup_(std::move(lookup)) {}

  struct Found {
    http::SharedBytes bytes;
    base::Error err;  // the lookup's, for a name that it does not find
  };
  Found Get(std::string_view name);

 private:
  AssetLookup lookup_;
  std::mutex mutex_;
  std::map<std::string, http::SharedBytes, std::less<>> files_;
};

}  // namespace service
