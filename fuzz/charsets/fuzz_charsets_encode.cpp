// Fuzz target for Encode: the first byte picks the converter, the rest is the text. Besides
// the bounds (count within the input, output within the count) every result is compared with
// a slow reference that decodes by bit layout and looks characters up in latinToUtf8.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <variant>

#include "charsets/charsets.h"

namespace {

using charsets::Converter;
using charsets::EncodeResult;

// Length of the well-formed character at p, or 0.
std::size_t referenceLength(const unsigned char* p, std::size_t left) {
  const unsigned char lead = p[0];
  const std::size_t length = lead < 0x80 ? 1
                             : (lead >> 5) == 0x6 ? 2
                             : (lead >> 4) == 0xE ? 3
                             : (lead >> 3) == 0x1E ? 4
                                                   : 0;
  if (length == 0 || length > left) return 0;
  std::uint32_t codePoint = length == 1 ? lead : lead & (0x7F >> length);
  for (std::size_t k = 1; k < length; ++k) {
    if ((p[k] & 0xC0) != 0x80) return 0;
    codePoint = (codePoint << 6) | (p[k] & 0x3F);
  }
  constexpr std::uint32_t kSmallest[] = {0, 0, 0x80, 0x800, 0x10000};
  if (codePoint < kSmallest[length]) return 0;
  if (codePoint >= 0xD800 && codePoint <= 0xDFFF) return 0;
  if (codePoint > 0x10FFFF) return 0;
  return length;
}

// The byte whose UTF-8 is `character`, or -1.
int referenceByte(const Converter& converter, std::string_view character) {
  if (character.size() == 1) return static_cast<unsigned char>(character[0]);
  for (int byte = 0x80; byte < 0x100; ++byte) {
    if (converter.latinToUtf8[byte] == character) return byte;
  }
  return -1;
}

void check(bool condition) {
  if (!condition) std::abort();
}

void compareWithReference(const Converter& converter, std::string_view text,
                          const EncodeResult& r) {
  const auto* p = reinterpret_cast<const unsigned char*>(text.data());
  std::string expected;
  std::size_t i = 0;
  while (i < text.size()) {
    const std::size_t length = referenceLength(p + i, text.size() - i);
    if (length == 0) {
      const bool partial = (p[i] & 0xC0) != 0x80 && text.size() - i < 4;
      check(r.err && std::holds_alternative<charsets::UnicodeError>(r.err->Kind()));
      check(std::get<charsets::UnicodeError>(r.err->Kind()) ==
            (partial ? charsets::PartialSequence : charsets::IllegalSequence));
      break;
    }
    const int byte = referenceByte(converter, text.substr(i, length));
    if (byte < 0) {
      check(r.err && std::holds_alternative<charsets::UnknownRuneError>(r.err->Kind()));
      break;
    }
    expected += static_cast<char>(byte);
    i += length;
  }
  check(i < text.size() || !r.err);
  check(r.count == i);
  check(r.bytes == expected);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const Converter* converter = charsets::GetConverter(data[0] % charsets::kConverterCount);
  const std::string_view text(reinterpret_cast<const char*>(data + 1), size - 1);
  const EncodeResult r = converter->Encode(text);
  check(r.count <= text.size());
  check(r.bytes.size() <= r.count);
  compareWithReference(*converter, text, r);
  return 0;
}
