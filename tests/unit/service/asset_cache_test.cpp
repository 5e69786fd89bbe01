// Tests of service::AssetCache on a clock of the test's own: a file is decompressed once
// while it is asked for within a minute of its last request, and let go after that.
#include "service/asset_cache.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

namespace {

using namespace std::chrono_literals;
using service::AssetCache;

AssetCache::Clock::time_point fakeNow;
AssetCache::Clock::time_point readFakeClock() { return fakeNow; }

// A store of two files behind the cache, on the fake clock; it records every name asked for.
struct Store {
  Store() { fakeNow = AssetCache::Clock::time_point{} + 1h; }
  std::vector<std::string> asked;
  AssetCache cache{[this](std::string_view name) -> resources::ReadResult {
                     asked.emplace_back(name);
                     if (name != "a.js" && name != "b.css") return {{}, base::Error("Asset " + std::string(name) + " not found")};
                     return {std::string(name) + " bytes", {}};
                   },
                   readFakeClock};
};

TEST(AssetCacheTest, AFileAskedForWithinAMinuteOfItsLastUseIsReadOnce) {
  Store store;
  for (int load = 0; load < 4; ++load) {
    EXPECT_EQ(*store.cache.Get("a.js").bytes, "a.js bytes");
    EXPECT_EQ(store.cache.DropUnused(), fakeNow + AssetCache::keepFor);
    fakeNow += AssetCache::keepFor - 1s;
  }
  EXPECT_EQ(store.asked, std::vector<std::string>{"a.js"});
}

TEST(AssetCacheTest, AFileUnusedForAMinuteIsLetGoAndReadAgain) {
  Store store;
  store.cache.Get("a.js");
  fakeNow += 30s;
  store.cache.Get("b.css");
  fakeNow += 30s;
  // a.js falls due now, b.css in 30 s.
  EXPECT_EQ(store.cache.DropUnused(), fakeNow + 30s);
  fakeNow += 30s;
  EXPECT_EQ(store.cache.DropUnused(), std::nullopt) << "nothing is kept at rest";
  EXPECT_EQ(*store.cache.Get("a.js").bytes, "a.js bytes");
  EXPECT_EQ(store.asked, (std::vector<std::string>{"a.js", "b.css", "a.js"}));
}

TEST(AssetCacheTest, AFileThatAReplyStillSendsIsSharedAfterItWasLetGo) {
  Store store;
  const http::SharedBytes sending = store.cache.Get("a.js").bytes;
  fakeNow += AssetCache::keepFor;
  EXPECT_EQ(store.cache.DropUnused(), std::nullopt);
  EXPECT_EQ(store.cache.Get("a.js").bytes, sending) << "a second copy while the first is still sent";
  EXPECT_EQ(store.cache.DropUnused(), fakeNow + AssetCache::keepFor) << "held again for a minute";
  EXPECT_EQ(store.asked, std::vector<std::string>{"a.js"});
}

TEST(AssetCacheTest, ANameTheStoreDoesNotHoldIsAskedForEachTimeAndNeverKept) {
  Store store;
  for (int i = 0; i < 2; ++i) {
    const AssetCache::Found found = store.cache.Get("gone.js");
    EXPECT_EQ(found.bytes, nullptr);
    EXPECT_EQ(found.err.Text(), "Asset gone.js not found");
  }
  EXPECT_EQ(store.cache.DropUnused(), std::nullopt);
  EXPECT_EQ(store.asked, (std::vector<std::string>{"gone.js", "gone.js"}));
}

}  // namespace
