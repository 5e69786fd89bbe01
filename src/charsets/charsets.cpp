// The converter, its errors, its Encode operation and the registry of the sixteen sets.
#include "charsets/charsets.h"

#include <charconv>
#include <cstring>
#include <map>
#include <unordered_map>

#include "base/ascii.h"
#include "base/utf8.h"
#include "charsets/registry.h"
#include "charsets/utf8.h"

namespace charsets {

// ---- Errors -------------------------------------------------------------------------------

std::string UnicodeError::Error() const {
  return value == PartialSequence.value ? "Partial UTF-8 sequence" : "Illegal UTF-8 sequence";
}

std::string EncodeError::Error() const {
  return std::visit([](const auto& error) -> std::string { return error.Error(); }, kind_);
}

namespace {

// "undefined: 0x%X in %s": the code point in upper-case hex without leading zeros.
UnknownRuneError unknownRune(std::int32_t codePoint, const std::string& id) {
  char hex[8];
  const auto end = std::to_chars(hex, hex + sizeof hex, codePoint, 16).ptr;
  std::string text = "undefined: 0x";
  for (const char* digit = hex; digit != end; ++digit) {
    text += static_cast<char>(*digit >= 'a' ? *digit - 'a' + 'A' : *digit);
  }
  return UnknownRuneError(text + " in " + id);
}

// Any byte but a continuation byte among the last three of the input reads as a cut-off
// character; everything else that fails to decode is illegal.
UnicodeError illFormedKind(unsigned char byte, std::size_t bytesLeft) {
  return !base::utf8::isContinuation(byte) && bytesLeft < 4 ? PartialSequence : IllegalSequence;
}

constexpr std::uint64_t kHighBits = 0x8080808080808080ULL;

}  // namespace

// ---- Tables -------------------------------------------------------------------------------

CodePointTable::CodePointTable(std::span<const Pair> pairs) {
  int pageCount = 1;  // page 0 stays empty and stands for every page without a pair
  for (const Pair& pair : pairs) {
    std::uint8_t& index = pageIndex_[pair.codePoint >> 8];
    if (index == 0) index = static_cast<std::uint8_t>(pageCount++);
  }
  pages_ = std::make_unique<Page[]>(pageCount);
  for (const Pair& pair : pairs) {
    pages_[pageIndex_[pair.codePoint >> 8]][pair.codePoint & 0xFF] = pair.byte;
  }
}

namespace {

std::array<std::string, 256> latinToUtf8Of(std::span<const Pair> pairs) {
  std::array<std::string, 256> table;
  for (const Pair& pair : pairs) table[pair.byte] = utf8::encodeBmp(pair.codePoint);
  return table;
}

}  // namespace

Converter::Converter(std::string id, std::span<const Pair> pairs)
    : id(std::move(id)), latinToUtf8(latinToUtf8Of(pairs)), utf8ToLatin(pairs) {}

// ---- Encode -------------------------------------------------------------------------------

// Every character becomes exactly one byte, so the output never outgrows the input and one
// allocation suffices. ASCII is copied eight bytes at a time while a word has no high bit;
// the output position never passes the input position, so the wide store stays in bounds.
EncodeResult Converter::Encode(std::string_view input) const {
  EncodeResult result;
  result.bytes.resize(input.size());
  const auto* in = reinterpret_cast<const unsigned char*>(input.data());
  char* const outStart = result.bytes.data();
  char* out = outStart;
  const std::size_t n = input.size();
  std::size_t i = 0;
  const auto stop = [&](EncodeError::Variant error) {
    result.bytes.resize(static_cast<std::size_t>(out - outStart));
    result.count = i;
    result.err.emplace(std::move(error));
    return std::move(result);
  };
  while (i < n) {
    std::uint64_t word;
    if (n - i >= sizeof word) {
      std::memcpy(&word, in + i, sizeof word);
      if ((word & kHighBits) == 0) {
        std::memcpy(out, &word, sizeof word);
        out += sizeof word;
        i += sizeof word;
        continue;
      }
    }
    if (in[i] < 0x80) {
      *out++ = static_cast<char>(in[i++]);
      continue;
    }
    const base::utf8::Decoded decoded = base::utf8::decodeMultiByte(in + i, n - i);
    if (decoded.length == 0) return stop(illFormedKind(in[i], n - i));
    const std::uint8_t byte = utf8ToLatin.Find(decoded.codePoint);
    if (byte == 0) return stop(unknownRune(decoded.codePoint, id));
    *out++ = static_cast<char>(byte);
    i += static_cast<std::size_t>(decoded.length);
  }
  result.bytes.resize(static_cast<std::size_t>(out - outStart));
  result.count = n;
  return result;
}

// ---- Decode -------------------------------------------------------------------------------

namespace {

constexpr std::string_view kReplacementCharacter = "\xEF\xBF\xBD";  // U+FFFD

}  // namespace

// Sized exactly in a first pass: an answer can be large, and growing it would copy it.
std::string Converter::Decode(std::string_view bytes) const {
  const auto utf8Of = [this](unsigned char byte) -> std::string_view {
    const std::string& assigned = latinToUtf8[byte];
    return assigned.empty() ? kReplacementCharacter : std::string_view(assigned);
  };
  std::size_t size = 0;
  for (const char c : bytes) {
    const auto byte = static_cast<unsigned char>(c);
    size += byte < 0x80 ? 1 : utf8Of(byte).size();
  }
  std::string text;
  text.reserve(size);
  for (const char c : bytes) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x80) {
      text += c;
    } else {
      text += utf8Of(byte);
    }
  }
  return text;
}

// ---- Registry -----------------------------------------------------------------------------

namespace {

std::map<int, Converter> buildConverters() {
  std::map<int, Converter> converters;
  for (const Charset& charset : kCharsets) converters.emplace(charset.key, charset.make());
  return converters;
}

// Built on first use, so a caller in another file's static initialiser still finds it.
const std::map<int, Converter>& registry() {
  static const std::map<int, Converter> built = buildConverters();
  return built;
}

// Lower case, without hyphens and underscores: "ISO_8859-15" and "iso-8859-15" meet.
std::string nameKey(std::string_view name) {
  std::string key;
  for (const char c : name) {
    if (c != '-' && c != '_') key += base::ascii::toLower(c);
  }
  return key;
}

// Every name of every set, by its name key.
std::unordered_map<std::string, const Converter*> buildNames() {
  std::unordered_map<std::string, const Converter*> names;
  for (const Charset& charset : kCharsets) {
    const Converter* converter = &registry().at(charset.key);
    names.emplace(nameKey(charset.name), converter);
    for (const std::string_view alias : charset.aliases) {
      if (alias.empty()) break;
      names.emplace(nameKey(alias), converter);
    }
  }
  return names;
}

const std::unordered_map<std::string, const Converter*>& names() {
  static const std::unordered_map<std::string, const Converter*> built = buildNames();
  return built;
}

// Force both builds during program initialisation; they are only read afterwards.
const std::map<int, Converter>& converters = registry();
const std::unordered_map<std::string, const Converter*>& converterNames = names();

}  // namespace

const Converter* GetConverter(int key) {
  const auto found = registry().find(key);
  return found == registry().end() ? nullptr : &found->second;
}

const Converter* GetConverterByName(std::string_view name) {
  const auto found = names().find(nameKey(name));
  return found == names().end() ? nullptr : found->second;
}

}  // namespace charsets
