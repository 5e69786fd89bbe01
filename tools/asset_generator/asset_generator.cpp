// asset_generator: writes the asset store's table, one gzip blob and loader per listed file.
//
//   asset_generator OUTPUT.cpp MANIFEST ROOT
//
// MANIFEST lists one file per line: its name below ROOT (which is also its asset name), its
// mode in octal and its modification time in UTC as "YYYY-MM-DD hh:mm:ss"; lines starting
// with '#' are comments. The output depends on nothing but these inputs: the files are
// written sorted by name and the gzip headers carry no time, no name and no system, so two
// builds give the same bytes.
#include <zlib.h>

#include <algorithm>
#include <cctype>
#include <charconv>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "base/error.h"

namespace {

// Filled in stages: parseEntry sets name, mode and time, generate then adds content and gzipped,
// and writeLoaders needs all five.
struct Entry {
  std::string name;
  std::uint32_t mode = 0;
  std::int64_t modTimeSeconds = 0;
  std::string content;
  std::string gzipped;
};

// ----------------------------------------------------------------------------- inputs

base::Error readFile(const std::filesystem::path& path, std::string& content) {
  // Binary mode keeps the bytes as they are on disk, without line-end translation on Windows.
  std::ifstream in(path, std::ios::binary);
  if (!in) return base::Error("cannot open " + path.string());
  content.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  if (in.bad()) return base::Error("cannot read " + path.string());
  return {};
}

// Name and mode are split at white space, so a name cannot contain a blank. The remainder of the
// line is the time.
base::Error parseEntry(const std::string& line, Entry& entry) {
  std::string modeText;
  int year = 0;
  unsigned month = 0, day = 0, hour = 0, minute = 0, second = 0;
  std::istringstream fields(line);
  fields >> entry.name >> modeText;
  std::string rest;
  std::getline(fields, rest);
  // sscanf returns the number of converted fields, so a missing mode or a short time gives less
  // than 6. The blank that starts the format skips the space left after the mode.
  if (entry.name.empty() || std::sscanf(rest.c_str(), " %d-%u-%u %u:%u:%u", &year, &month, &day, &hour, &minute, &second) != 6) {
    return base::Error("manifest line \"" + line + "\" is not NAME MODE YYYY-MM-DD hh:mm:ss");
  }
  // Base 8 turns "644" into 420. Parsing stops at the first character that is no octal digit, so
  // "648" is caught only by comparing end with the end of the text.
  auto [end, ec] = std::from_chars(modeText.data(), modeText.data() + modeText.size(), entry.mode, 8);
  if (ec != std::errc() || end != modeText.data() + modeText.size()) return base::Error("manifest line \"" + line + "\" has no octal mode");
  auto date = std::chrono::year(year) / std::chrono::month(month) / std::chrono::day(day);
  // ok() rejects days such as 30 February. The clock fields need their own check because the sum
  // below would silently carry hour 24 into the next day.
  if (!date.ok() || hour > 23 || minute > 59 || second > 59) return base::Error("manifest line \"" + line + "\" has no valid time");
  // sys_days counts from 1970 in UTC, so the build machine's time zone has no effect: 1970-01-02
  // 00:00:01 gives 86401.
  auto time = std::chrono::sys_days(date) + std::chrono::hours(hour) + std::chrono::minutes(minute) + std::chrono::seconds(second);
  entry.modTimeSeconds = time.time_since_epoch().count();
  return {};
}

base::Error readManifest(const std::filesystem::path& path, std::vector<Entry>& entries) {
  std::string text;
  if (auto err = readFile(path, text)) return err;
  std::istringstream lines(text);
  for (std::string line; std::getline(lines, line);) {
    if (line.empty() || line[0] == '#') continue;
    Entry entry;
    if (auto err = parseEntry(line, entry)) return err;
    entries.push_back(std::move(entry));
  }
  // Sorting fixes the output order and also brings equal names together, which adjacent_find
  // relies on to see duplicates.
  std::sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) { return a.name < b.name; });
  auto twin = std::adjacent_find(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) { return a.name == b.name; });
  if (twin != entries.end()) return base::Error("manifest lists " + twin->name + " twice");
  if (entries.empty()) return base::Error("manifest lists no files");
  return {};
}

// ----------------------------------------------------------------------------- compression

base::Error gzip(const std::string& content, std::string& out) {
  // Zeroed allocator fields make zlib use its own default allocation functions.
  z_stream stream{};
  // Adding 16 to the window bits selects the gzip wrapper instead of the zlib one.
  if (deflateInit2(&stream, Z_BEST_COMPRESSION, Z_DEFLATED, 16 + MAX_WBITS, 9, Z_DEFAULT_STRATEGY) != Z_OK) {
    return base::Error("cannot start the compressor");
  }
  // The zeroed header means time 0 and no file name. It must be set before the first deflate call
  // and stay alive until deflate has written it.
  gz_header header{};
  header.os = 255;  // "unknown": zlib would otherwise record the system that ran the build
  deflateSetHeader(&stream, &header);
  // Asked after the header is set, since the bound covers the wrapper too. With this much room a
  // single Z_FINISH call can complete the stream.
  out.resize(deflateBound(&stream, content.size()));
  stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(content.data()));
  stream.avail_in = static_cast<uInt>(content.size());
  stream.next_out = reinterpret_cast<Bytef*>(out.data());
  stream.avail_out = static_cast<uInt>(out.size());
  int code = deflate(&stream, Z_FINISH);
  // Cuts the buffer from the upper bound down to the bytes really produced.
  out.resize(stream.total_out);
  deflateEnd(&stream);
  if (code != Z_STREAM_END) return base::Error("compression did not finish");
  return {};
}

// ----------------------------------------------------------------------------- output

// "static/jquery-2.1.1.min.js" gives "staticJquery211MinJs".
std::string loaderName(const std::string& assetName) {
  std::string name;
  bool wordStart = false;
  for (unsigned char c : assetName) {
    if (!std::isalnum(c)) {
      // Separators before the first kept character do not start a word, so "/a.css" gives "aCss".
      // A run of separators counts as one.
      wordStart = !name.empty();
      continue;
    }
    name += static_cast<char>(wordStart ? std::toupper(c) : c);
    wordStart = false;
  }
  return name;
}

void writeBlob(std::ostream& out, const std::string& blobName, const std::string& bytes) {
  static const char* const digits = "0123456789abcdef";
  out << "const unsigned char " << blobName << "[] = {";
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    // Plain char may be signed, and a negative value would index outside digits.
    auto byte = static_cast<unsigned char>(bytes[i]);
    out << (i % 16 == 0 ? "\n  " : " ") << "0x" << digits[byte >> 4] << digits[byte & 15] << ',';
  }
  out << "\n};\n\n";
}

// Emits three definitions that build on each other: the blob, a function that reads it, and the
// loader named in the table.
void writeLoaders(std::ostream& out, const Entry& entry) {
  std::string loader = loaderName(entry.name);
  std::string quotedName = "\"" + entry.name + "\"";
  out << "// " << entry.name << ": " << entry.content.size() << " bytes, stored in " << entry.gzipped.size() << ".\n";
  writeBlob(out, "_" + loader, entry.gzipped);
  out << "ReadResult " << loader << "Bytes() { return bindataRead(blob(_" << loader << "), " << quotedName << "); }\n\n";
  // The written 0 and std::oct together form an octal literal, 420 becoming 0644. std::dec must
  // follow, because the base sticks to the stream and would change the time and later sizes.
  out << "LoadResult " << loader << "() {\n"
      << "  return loadAsset(" << loader << "Bytes(), bindataFileInfo(" << quotedName << ", " << entry.content.size()
      << ", 0" << std::oct << entry.mode << std::dec << ", " << entry.modTimeSeconds << "));\n"
      << "}\n\n";
}

std::string writeSource(const std::string& manifestName, const std::vector<Entry>& entries) {
  std::ostringstream out;
  out << "// Generated by tools/asset_generator from " << manifestName << " and";
  for (const Entry& entry : entries) out << ' ' << entry.name;
  out << "; edit the generator or its inputs, never this file.\n"
      << "#include \"resources/bindata.h\"\n\n"
      << "namespace resources {\n\n"
      << "namespace {\n\n";
  // The loaders come before the table because its rows refer to them by name.
  for (const Entry& entry : entries) writeLoaders(out, entry);
  out << "}  // namespace\n\n"
      << "const BindataTable _bindata = {\n";
  for (const Entry& entry : entries) out << "    {\"" << entry.name << "\", " << loaderName(entry.name) << "},\n";
  out << "};\n\n"
      << "}  // namespace resources\n";
  return out.str();
}

// Written beside the target and renamed, so that a failed run never leaves half a table.
base::Error writeOutput(const std::filesystem::path& path, const std::string& text) {
  // Appending keeps the temporary file in the target's directory, so the rename does not cross
  // file systems.
  std::filesystem::path partial = path;
  partial += ".partial";
  {
    std::ofstream out(partial, std::ios::binary | std::ios::trunc);
    out << text;
    // Flushing brings out errors of buffered writes before the rename. Leaving the block then
    // closes the file, which Windows needs for renaming it.
    if (!out.flush()) return base::Error("cannot write " + partial.string());
  }
  std::error_code ec;
  std::filesystem::rename(partial, path, ec);
  if (ec) return base::Error("cannot rename " + partial.string() + ": " + ec.message());
  return {};
}

base::Error generate(const std::filesystem::path& output, const std::filesystem::path& manifest,
                     const std::filesystem::path& root) {
  std::vector<Entry> entries;
  if (auto err = readManifest(manifest, entries)) return err;
  // Every file is read and compressed before anything is written, so an error here leaves the
  // existing output untouched.
  for (Entry& entry : entries) {
    if (auto err = readFile(root / entry.name, entry.content)) return err;
    if (auto err = gzip(entry.content, entry.gzipped)) return base::Error(entry.name + ": " + err.Text());
  }
  return writeOutput(output, writeSource(manifest.filename().string(), entries));
}

}  // namespace

// Exit code 2 means wrong usage, 1 a failed run, so a build stops on either.
int main(int argc, char** argv) {
  if (argc != 4) {
    std::cerr << "usage: asset_generator OUTPUT.cpp MANIFEST ROOT\n";
    return 2;
  }
  if (auto err = generate(argv[1], argv[2], argv[3])) {
    std::cerr << "asset_generator: " << err.Text() << '\n';
    return 1;
  }
  return 0;
}
