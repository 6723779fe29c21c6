// A zip archive of files stored as they are (no compression), as every unzip reads it: for
// downloads of several files at once.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace oxbel::web {

struct ZipEntry {
  std::string name;  // the path in the archive, '/' between folders
  std::string data;
};

// The archive's bytes. Names and data of at most 4 GB each, and at most 65535 entries (no
// zip64); the caller keeps within them.
std::string storedZip(const std::vector<ZipEntry>& entries);

// The CRC-32 of zip and PNG (reflected, polynomial 0xEDB88320).
uint32_t crc32(const std::string& data);

}  // namespace oxbel::web
