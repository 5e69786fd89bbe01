// service::AssetCache: decompressed stored files, kept for a minute after their last use.
#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <utility>

#include "base/error.h"
#include "http/reply_body.h"
#include "resources/resources.h"

namespace service {

using AssetLookup = std::function<resources::ReadResult(std::string_view name)>;

// A dialog loads its page, stylesheet, scripts and fonts in one go, and a client may ask
// for a file many times at once without reading the replies: each request decompressing a
// copy of its own would cost 0.9 ms of CPU for the page's script alone, and a copy per
// waiting reply. So a file is decompressed once and kept until a minute after its last
// request; then the cache lets it go, and a service at rest holds none (the script alone
// is 400 KB). Replies still sending it keep sharing it with later requests. Only names
// the lookup finds are kept, so the cache holds no more than the store. Safe to use from
// any number of threads.
class AssetCache {
 public:
  using Clock = std::chrono::steady_clock;
  using Now = Clock::time_point (*)();
  static constexpr std::chrono::seconds keepFor{60};

  // `now` is the clock that last uses are told by; tests give one of their own.
  explicit AssetCache(AssetLookup lookup, Now now = Clock::now) : lookup_(std::move(lookup)), now_(now) {}
  AssetCache(const AssetCache&) = delete;
  AssetCache& operator=(const AssetCache&) = delete;

  struct Found {
    http::SharedBytes bytes;
    base::Error err;  // the lookup's, for a name that it does not find
  };
  Found Get(std::string_view name);

  // Lets go of every file not asked for within keepFor; returns when the next one falls
  // due, or nothing when none is kept.
  std::optional<Clock::time_point> DropUnused();

  // Calls DropUnused on a thread of its own whenever a file falls due, as long as the
  // cache lives. Only for a cache on the steady clock, which that thread waits by.
  void DropUnusedInBackground();

 private:
  struct Kept {
    http::SharedBytes held;                // until keepFor after lastUse
    std::weak_ptr<const std::string> sent;  // as long as any reply sends it
    Clock::time_point lastUse;
  };

  // Under the lock: holds the file again for a request, from a reply that still sends it
  // or else from `read`, and notes the use; false when it has neither.
  bool hold(Kept& kept, http::SharedBytes read);
  bool anyHeld() const;
  std::optional<Clock::time_point> dropUnused();
  void dropWhenDue(std::stop_token stop);

  AssetLookup lookup_;
  const Now now_;
  std::mutex mutex_;
  std::condition_variable_any kept_;  // a file is held again, or for the first time
  std::map<std::string, Kept, std::less<>> files_;
  std::jthread dropper_;  // last: it ends before what it uses
};

}  // namespace service
