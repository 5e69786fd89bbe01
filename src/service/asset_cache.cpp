// service::AssetCache: a stored file decompressed once for all the replies under way.
#include "service/asset_cache.h"

#include <memory>
#include <utility>

namespace service {

AssetCache::Found AssetCache::Get(std::string_view name) {
  {
    const std::lock_guard lock(mutex_);
    if (auto found = files_.find(name); found != files_.end()) {
      if (http::SharedBytes bytes = found->second.lock()) return {std::move(bytes), {}};
    }
  }
  // Decompressed outside the lock; when two threads ask for a file at once, the first copy
  // stored wins and the other is dropped.
  resources::ReadResult read = lookup_(name);
  if (read.err) return {nullptr, std::move(read.err)};
  auto bytes = std::make_shared<const std::string>(std::move(read.bytes));
  const std::lock_guard lock(mutex_);
  std::weak_ptr<const std::string>& kept = files_[std::string(name)];
  if (http::SharedBytes first = kept.lock()) return {std::move(first), {}};
  kept = bytes;
  return {bytes, {}};
}

}  // namespace service
