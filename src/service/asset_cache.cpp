// service::AssetCache: each stored file decompressed once, at its first request.
#include "service/asset_cache.h"

#include <memory>
#include <utility>

namespace service {

AssetCache::Found AssetCache::Get(std::string_view name) {
  {
    const std::lock_guard lock(mutex_);
    if (auto found = files_.find(name); found != files_.end()) return {found->second, {}};
  }
  // Decompressed outside the lock; when two threads ask for a new file at once, the
  // first copy stored wins and the other is dropped.
  resources::ReadResult read = lookup_(name);
  if (read.err) return {nullptr, std::move(read.err)};
  auto bytes = std::make_shared<const std::string>(std::move(read.bytes));
  const std::lock_guard lock(mutex_);
  return {files_.try_emplace(std::string(name), std::move(bytes)).first->second, {}};
}

}  // namespace service
