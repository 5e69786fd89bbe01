// service::AssetCache: decompressed stored files, kept for a minute after their last use.
#include "service/asset_cache.h"

#include <algorithm>
#include <memory>
#include <utility>

namespace service {

AssetCache::Found AssetCache::Get(std::string_view name) {
  {
    const std::lock_guard lock(mutex_);
    if (auto found = files_.find(name); found != files_.end()) {
      Kept& kept = found->second;
      // Fails when the cache has let the file go and no reply shares it any more; the file is then
      // read again below.
      if (hold(kept, nullptr)) return {kept.held, {}};
    }
  }
  // Decompressed outside the lock; when two threads ask for a file at once, the first copy
  // stored wins and the other is dropped.
  resources::ReadResult read = lookup_(name);
  // Returning before files_ is touched keeps names that were not found out of the map.
  if (read.err) return {nullptr, std::move(read.err)};
  auto bytes = std::make_shared<const std::string>(std::move(read.bytes));
  const std::lock_guard lock(mutex_);
  // Looked up afresh, since other threads may have added or erased the entry while the lock was
  // free.
  Kept& kept = files_[std::string(name)];
  hold(kept, std::move(bytes));
  return {kept.held, {}};
}

bool AssetCache::hold(Kept& kept, http::SharedBytes read) {
  if (!kept.held) {
    kept.held = kept.sent.lock();
    if (!kept.held && read) {
      kept.held = std::move(read);
      kept.sent = kept.held;
    }
    if (!kept.held) return false;
    // Wakes the dropper, which waits without a deadline while nothing is held. A file already held
    // only gets a later lastUse.
    kept_.notify_one();
  }
  kept.lastUse = now_();
  return true;
}

bool AssetCache::anyHeld() const {
  return std::any_of(files_.begin(), files_.end(), [](const auto& file) { return file.second.held != nullptr; });
}

std::optional<AssetCache::Clock::time_point> AssetCache::DropUnused() {
  const std::lock_guard lock(mutex_);
  return dropUnused();
}

std::optional<AssetCache::Clock::time_point> AssetCache::dropUnused() {
  const Clock::time_point now = now_();
  std::optional<Clock::time_point> next;
  for (auto it = files_.begin(); it != files_.end();) {
    Kept& kept = it->second;
    const Clock::time_point due = kept.lastUse + keepFor;
    // A file last used at 0 s is kept at 59 s and let go at 60 s.
    if (kept.held && due > now) {
      next = std::min(next.value_or(due), due);
      ++it;
      continue;
    }
    // Reset comes first, as the cache's own reference would keep `sent` from expiring. While a
    // reply still shares the bytes, the entry stays so that hold can take them up again.
    kept.held.reset();
    it = kept.sent.expired() ? files_.erase(it) : std::next(it);
  }
  return next;
}

void AssetCache::DropUnusedInBackground() {
  dropper_ = std::jthread([this](std::stop_token stop) { dropWhenDue(std::move(stop)); });
}

void AssetCache::dropWhenDue(std::stop_token stop) {
  std::unique_lock lock(mutex_);
  while (!stop.stop_requested()) {
    if (const std::optional<Clock::time_point> due = dropUnused()) {
      // Only the due time or a stop ends this wait: a file held meanwhile falls due no earlier
      // than this one.
      kept_.wait_until(lock, stop, *due, [] { return false; });
    } else {
      kept_.wait(lock, stop, [this] { return anyHeld(); });
    }
  }
}

}  // namespace service
