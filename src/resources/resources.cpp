// Asset: the lookup by name over the generated table, and the check of every file in it.
#include "resources/resources.h"

#include <algorithm>
#include <string>
#include <utility>

#include "resources/bindata.h"

namespace resources {

LoadResult loadAsset(ReadResult read, bindataFileInfo info) {
  if (read.err) return {{{}, std::move(info)}, std::move(read.err)};
  return {{std::move(read.bytes), std::move(info)}, {}};
}

ReadResult lookupAsset(const BindataTable& table, std::string_view name) {
  // Backslashes are the only difference a name may have from the stored one; case, a
  // leading slash and "." or ".." parts all count.
  std::string canonical(name);
  std::replace(canonical.begin(), canonical.end(), '\\', '/');
  auto found = table.find(canonical);
  if (found == table.end()) {
    return {{}, base::Error("Asset " + std::string(name) + " not found")};
  }
  LoadResult load = found->second();
  if (load.err) {
    return {{}, base::Error("Asset " + std::string(name) + " can't read by error: " + load.err.Text())};
  }
  return {std::move(load.loaded.bytes), {}};
}

base::Error checkAssets(const BindataTable& table) {
  for (const auto& [name, loader] : table) {
    if (ReadResult read = lookupAsset(table, name); read.err) return std::move(read.err);
  }
  return {};
}

ReadResult Asset(std::string_view name) { return lookupAsset(_bindata, name); }

base::Error CheckAssets() { return checkAssets(_bindata); }

}  // namespace resources
