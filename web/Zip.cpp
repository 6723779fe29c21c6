/*
 * Builds a zip archive in memory, with each file's bytes stored uncompressed. One pass over the
 * entries appends local headers and data to the output while a second string gathers the central
 * directory, which follows the last file and is itself followed by the end record. Numbers go out
 * low byte first, whatever the host's byte order.
 */
#include "web/Zip.h"

#include <array>

namespace oxbel::web {
namespace {

void put16(std::string& out, uint32_t value) {
  out += static_cast<char>(value & 0xFF);
  out += static_cast<char>((value >> 8) & 0xFF);
}

void put32(std::string& out, uint32_t value) {
  put16(out, value & 0xFFFF);
  put16(out, value >> 16);
}

// 1 January 1980, the earliest time a zip entry can carry: the files have no host time here.
constexpr uint32_t kDosTime = 0;
// Year since 1980, month and day share the 16 bits; month and day count from 1, so this is 33, not
// 0.
constexpr uint32_t kDosDate = (0 << 9) | (1 << 5) | 1;
// Version 2.0 to extract; bit 11: the names are UTF-8.
constexpr uint32_t kVersion = 20;
constexpr uint32_t kUtf8Names = 1 << 11;

}  // namespace

// Table-driven, a byte at a time, with the register inverted before and after; empty data gives 0.
uint32_t crc32(const std::string& data) {
  static const std::array<uint32_t, 256> table = [] {
    std::array<uint32_t, 256> t{};
    for (uint32_t n = 0; n < 256; ++n) {
      uint32_t c = n;
      for (int k = 0; k < 8; ++k) c = (c & 1) != 0 ? 0xEDB88320u ^ (c >> 1) : c >> 1;
      t[n] = c;
    }
    return t;
  }();
  uint32_t crc = 0xFFFFFFFFu;
  // The cast stops a signed char above 127 from being sign-extended.
  for (char byte : data) crc = table[(crc ^ static_cast<uint8_t>(byte)) & 0xFF] ^ (crc >> 8);
  return crc ^ 0xFFFFFFFFu;
}

std::string storedZip(const std::vector<ZipEntry>& entries) {
  std::string out;
  std::string directory;
  for (const ZipEntry& entry : entries) {
    // Taken before the header is appended, since the directory must point at the header's first
    // byte. After a first entry with a 1-byte name and 1 byte of data, the next offset is 30 + 1 +
    // 1 = 32.
    const uint32_t offset = static_cast<uint32_t>(out.size());
    const uint32_t crc = crc32(entry.data);
    const auto size = static_cast<uint32_t>(entry.data.size());
    const auto nameLength = static_cast<uint32_t>(entry.name.size());
    // The local header, then the data.
    put32(out, 0x04034B50);
    put16(out, kVersion);
    put16(out, kUtf8Names);
    put16(out, 0);  // stored
    put16(out, kDosTime);
    put16(out, kDosDate);
    put32(out, crc);
    // Compressed and uncompressed sizes are equal because the data is stored.
    put32(out, size);
    put32(out, size);
    put16(out, nameLength);
    put16(out, 0);
    out += entry.name;
    out += entry.data;
    // Its entry in the central directory.
    put32(directory, 0x02014B50);
    put16(directory, kVersion);
    put16(directory, kVersion);
    put16(directory, kUtf8Names);
    put16(directory, 0);
    put16(directory, kDosTime);
    put16(directory, kDosDate);
    put32(directory, crc);
    put32(directory, size);
    put32(directory, size);
    put16(directory, nameLength);
    put16(directory, 0);  // extra
    put16(directory, 0);  // comment
    put16(directory, 0);  // disc
    put16(directory, 0);  // internal attributes
    put32(directory, 0);  // external attributes
    put32(directory, offset);
    directory += entry.name;
  }
  // Must be read before the directory is appended, while the output's length is still the
  // directory's offset.
  const auto directoryAt = static_cast<uint32_t>(out.size());
  out += directory;
  put32(out, 0x06054B50);
  put16(out, 0);
  put16(out, 0);
  // Entries on this disc, then in total: the same number, as the archive is a single disc.
  put16(out, static_cast<uint32_t>(entries.size()));
  put16(out, static_cast<uint32_t>(entries.size()));
  put32(out, static_cast<uint32_t>(directory.size()));
  put32(out, directoryAt);
  put16(out, 0);
  return out;
}

}  // namespace oxbel::web
