// bindataRead: one gzip blob decompressed into a buffer of the caller's own.
#include <zlib.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>

#include "resources/bindata.h"
#include "resources/quoted.h"

namespace resources {

namespace {

// Deflate cannot expand data by more than about 1032 to 1, so a damaged size field in the
// trailer cannot make the first allocation larger than that.
constexpr std::size_t kMaxDeflateRatio = 1032;

// The gzip trailer's last four bytes give the decompressed size (modulo 4 GiB). Reserving
// it up front saves the buffer's regrowth on every request; the read does not rely on it.
std::size_t expectedSize(std::string_view data) {
  if (data.size() < 4) return 0;
  auto byte = [&](std::size_t i) { return std::uint32_t(static_cast<unsigned char>(data[data.size() - 4 + i])); };
  std::size_t size = byte(0) | byte(1) << 8 | byte(2) << 16 | byte(3) << 24;
  return std::min(size, data.size() * kMaxDeflateRatio);
}

std::string readerErrorText(int code, const z_stream& stream) {
  if (stream.msg != nullptr) return stream.msg;
  if (code == Z_BUF_ERROR) return "unexpected EOF";
  if (code == Z_MEM_ERROR) return "out of memory";
  return "gzip stream error " + std::to_string(code);
}

// A zlib stream that ends itself, on every way out of the read.
class Inflater {
 public:
  Inflater() { status_ = inflateInit2(&stream_, 16 + MAX_WBITS); }  // 16: gzip wrapper only
  ~Inflater() {
    if (status_ == Z_OK) inflateEnd(&stream_);
  }
  Inflater(const Inflater&) = delete;
  Inflater& operator=(const Inflater&) = delete;

  int status() const { return status_; }
  z_stream& stream() { return stream_; }

 private:
  z_stream stream_{};
  int status_;
};

}  // namespace

ReadResult bindataRead(std::string_view data, std::string_view name) {
  auto fail = [&](const std::string& why) {
    return ReadResult{{}, base::Error("Read " + quoted(name) + ": " + why)};
  };
  Inflater inflater;
  z_stream& stream = inflater.stream();
  if (inflater.status() != Z_OK) return fail(readerErrorText(inflater.status(), stream));

  // One byte beyond the expected size lets inflate read the trailer without a regrowth.
  std::string bytes(expectedSize(data) + 1, '\0');
  stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
  stream.avail_in = static_cast<uInt>(data.size());
  std::size_t produced = 0;
  for (;;) {
    if (produced == bytes.size()) bytes.resize(bytes.size() * 2);
    stream.next_out = reinterpret_cast<Bytef*>(bytes.data() + produced);
    stream.avail_out = static_cast<uInt>(bytes.size() - produced);
    int code = inflate(&stream, Z_NO_FLUSH);
    produced = bytes.size() - stream.avail_out;
    if (code == Z_STREAM_END) break;
    // Without progress and with room left, the input has run out before the stream's end.
    if (code == Z_BUF_ERROR && stream.avail_out > 0) return fail(readerErrorText(code, stream));
    if (code != Z_OK && code != Z_BUF_ERROR) return fail(readerErrorText(code, stream));
  }
  bytes.resize(produced);
  return {std::move(bytes), {}};
}

}  // namespace resources
