// service::Sha256 and hmacSha256: the keyed hash that stands in for an XML dump in an exported log.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace service {

using Digest = std::array<std::uint8_t, 32>;

// SHA-256 (FIPS 180-4), fed in pieces. Written here because nothing the program already
// links has it: Boost 1.81 carries only SHA-1, zlib only CRCs, and OpenSSL (or the Windows
// CNG calls) would be a library, or a platform API, for this one export.
class Sha256 {
 public:
  Sha256();
  void Update(std::string_view bytes);
  Digest Final();

 private:
  void compress(const std::uint8_t* block);

  std::array<std::uint32_t, 8> state_;
  std::array<std::uint8_t, 64> block_{};
  std::size_t blockUsed_ = 0;
  std::uint64_t length_ = 0;
};

// HMAC-SHA-256 (RFC 2104) of `message` under `key`.
Digest hmacSha256(std::span<const std::uint8_t> key, std::string_view message);

// The bytes in lower-case hexadecimal, two digits each, as digests are written.
std::string toHex(std::span<const std::uint8_t> bytes);

}  // namespace service
