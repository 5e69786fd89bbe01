// The asset store's inner parts, shared by the hand-written lookup and the generated table.
#pragma once

#include <cstddef>
#include <map>
#include <string>
#include <string_view>

#include "base/error.h"
#include "resources/bindata_file_info.h"
#include "resources/resources.h"

namespace resources {

// One loaded file: the caller's own copy of the bytes, and what is known about the file.
struct asset {
  std::string bytes;
  bindataFileInfo info;
};

struct LoadResult {
  asset loaded;
  base::Error err;
};

using Loader = LoadResult (*)();
using BindataTable = std::map<std::string, Loader, std::less<>>;

// Every stored file by name; generated from the build's static folder. Filled before main
// runs and only read afterwards.
extern const BindataTable _bindata;

// Decompresses one gzip blob into a new buffer; `name` only serves the error text.
ReadResult bindataRead(std::string_view data, std::string_view name);

// A loader's second step: the bytes of a successful read, with the file's information.
LoadResult loadAsset(ReadResult read, bindataFileInfo info);

// Asset over any table, so that tests can bring their own blobs.
ReadResult lookupAsset(const BindataTable& table, std::string_view name);

// CheckAssets over any table.
base::Error checkAssets(const BindataTable& table);

template <std::size_t N>
std::string_view blob(const unsigned char (&data)[N]) {
  return {reinterpret_cast<const char*>(data), N};
}

}  // namespace resources
