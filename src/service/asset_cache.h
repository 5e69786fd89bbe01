// service::AssetCache: one decompressed copy of a stored file, shared by every reply that
// sends it while any of them is under way.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <utility>

#include "base/error.h"
#include "http/reply_body.h"
#include "resources/resources.h"

namespace service {

using AssetLookup = std::function<resources::ReadResult(std::string_view name)>;

// A client that asks for a file many times at once, and reads none of the replies, would
// otherwise hold a decompressed copy per reply. The copy goes with the last reply that holds
// it, so a service at rest keeps none (the page's script alone is 400 KB); the next request
// decompresses it again. Only names the lookup finds are kept, so the cache holds no more
// than the store. Safe to use from any number of threads.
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
  std::map<std::string, std::weak_ptr<const std::string>, std::less<>> files_;
};

}  // namespace service
