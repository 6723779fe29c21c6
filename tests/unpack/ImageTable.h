// Disc images read independently of the project's DFS code: the raw catalogue encoding, the
// listing of the real images made by another reader, and the one table of images that every
// front end of the unpacker (oxbel -x, oxbel-volume unpack, the web console's upload) is run on,
// each with the volume it must make.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "tests/support/Files.h"

namespace oxbel::test {

constexpr size_t kSector = 256;

// Byte offset of sector s of a side: in order on a single-sided image, and on a double-sided
// one the tracks of the two sides alternate.
size_t offsetOf(bool doubleSided, int side, uint32_t sector);

// The bytes of a file as the image holds them, read sector by sector; zeros past its end.
Bytes fileBytes(const Bytes& image, bool doubleSided, int side, uint32_t start, uint32_t length);

// Adds an entry to the catalogue of a side (its 512 bytes), field by field in the raw encoding.
// name: up to 7 bytes as stored, space-filled; dir: the byte as stored (bit 7 is the lock);
// load, exec, length: 18 bits; start: 10 bits.
void addEntry(uint8_t* catalogue, const std::string& name, uint8_t dir, uint32_t load,
              uint32_t exec, uint32_t length, uint32_t start);

// The listing of catalogues.txt: per image, per side, the boot option and the entries.
struct ListedEntry {
  std::string name;
  uint32_t load = 0, exec = 0, length = 0, start = 0;
  bool locked = false;
  uint32_t pastEnd = 0;
};
struct ListedSide {
  int boot = 0;
  std::string title;  // as the listing shows it, without trailing spaces
  int cycle = 0;
  std::vector<ListedEntry> entries;
};
struct ListedImage {
  std::string name;
  int sides = 0;
  std::vector<ListedSide> side;
};
std::vector<ListedImage> readListing(const std::string& path);

// An image of the table: its file name (whose extension gives the sides), its bytes, and every
// file of the volume unpacked from it, by path within the volume directory; or refused, when
// it is longer than any disc, and then no volume is made.
struct TableImage {
  std::string name;
  Bytes bytes;
  std::map<std::string, Bytes> volume;
  bool refused = false;
};

// Images made here (.ssd and .dsd, 40 and 80 tracks, each full, short and padded by a sector;
// an 80-track .dsd padded is longer than any disc), one of a 62-file DFS, and the real ones of the
// DFS folder, whose volumes follow the independent listing.
std::vector<TableImage> unpackTable();

}  // namespace oxbel::test
