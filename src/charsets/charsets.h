// charsets: sixteen single-byte character sets, reached by key or by name: encoders from
// UTF-8 text into them, and decoders from them back into UTF-8.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>

#include "charsets/keys.h"

namespace charsets {

// Ill-formed UTF-8 input. Any value other than PartialSequence reads as an illegal sequence.
struct UnicodeError {
  int value;

  std::string Error() const;
  friend bool operator==(const UnicodeError&, const UnicodeError&) = default;
};

inline constexpr UnicodeError PartialSequence{1};
inline constexpr UnicodeError IllegalSequence{2};

// A character that the set cannot encode; the error is its own text.
class UnknownRuneError {
 public:
  explicit UnknownRuneError(std::string text) : text_(std::move(text)) {}

  const std::string& Error() const { return text_; }

 private:
  std::string text_;
};

// Why an Encode call stopped: one of the two kinds above, which callers tell apart through Kind().
class EncodeError {
 public:
  using Variant = std::variant<UnicodeError, UnknownRuneError>;

  explicit EncodeError(Variant kind) : kind_(std::move(kind)) {}

  const Variant& Kind() const { return kind_; }
  std::string Error() const;

 private:
  Variant kind_;
};

// The bytes encoded so far, the input bytes consumed, and the error that stopped the encoding,
// if any. On failure `count` is the offset of the failing sequence and `bytes` encodes
// everything before it.
struct EncodeResult {
  std::string bytes;
  std::size_t count = 0;
  std::optional<EncodeError> err;
};

// One assigned position of a set: the byte and the code point it stands for.
struct Pair {
  std::uint8_t byte;
  std::int32_t codePoint;
};

// Code point to byte, as a two-level table: the high byte of a BMP code point selects a page
// of 256 bytes, the low byte a slot in it. A flat table beats a hash map on the hot path, and
// 0 can mean "unmapped" because no table maps a code point to a byte below 0x80. Pages that
// hold no pair share one empty page, so a set costs a few KiB.
class CodePointTable {
 public:
  explicit CodePointTable(std::span<const Pair> pairs);

  // The byte for codePoint, or 0 if the set has none.
  std::uint8_t Find(std::int32_t codePoint) const {
    if (codePoint >= 0x10000) return 0;
    return pages_[pageIndex_[codePoint >> 8]][codePoint & 0xFF];
  }

 private:
  using Page = std::array<std::uint8_t, 256>;

  std::array<std::uint8_t, 256> pageIndex_{};
  std::unique_ptr<Page[]> pages_;
};

// One character set: its display name and its tables. The registry hands out only const
// converters, built once at start-up, so any number of threads may call Encode on one at once.
class Converter {
 public:
  Converter(std::string id, std::span<const Pair> pairs);

  const std::string& String() const { return id; }

  // Encodes UTF-8 text into the set, one output byte per character, stopping at the first
  // sequence that is ill-formed or has no byte in the set.
  EncodeResult Encode(std::string_view input) const;

  // Decodes text of the set into UTF-8. A byte to which the set assigns no character (a C1
  // control in an ISO set, a gap of the set) becomes U+FFFD: the rest of the text survives,
  // and the gap stays visible instead of turning into some other letter.
  std::string Decode(std::string_view bytes) const;

  std::string id;
  // Byte to the UTF-8 of its character (empty where the set assigns nothing): Decode's table,
  // built from the same pairs as utf8ToLatin, whose exact inverse it is.
  std::array<std::string, 256> latinToUtf8;
  CodePointTable utf8ToLatin;
};

// The converter registered under key, or nullptr for every key outside 0 to kConverterCount - 1.
const Converter* GetConverter(int key);

// The converter of a character set named by its canonical name ("ISO-8859-15",
// "windows-1252") or one of its aliases ("latin9", "cp1252", "csISO885915"; the list is in
// registry.h), compared without regard to case, hyphens and underscores, as documents vary
// them; nullptr for a set that is not one of the sixteen.
const Converter* GetConverterByName(std::string_view name);

}  // namespace charsets
