// The Acorn DFS disc format: geometry, and the catalogue of one side (its sectors 0 and 1) read
// into a model and written back from one. The unpacker reads images with it; the image writer
// writes them.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "common/HostTypes.h"

namespace oxbel::dfs {

// 256-byte sectors, 10 to a track, 80 tracks to a side.
constexpr uint32_t kSectorSize = 256;
constexpr uint32_t kSectorsPerTrack = 10;
constexpr uint32_t kTrackSize = kSectorSize * kSectorsPerTrack;
constexpr uint32_t kSectorsPerSide = 80 * kSectorsPerTrack;
// The size of one full side. An image is double-sided exactly when it is longer.
constexpr uint32_t kSingleSidedMax = kSectorsPerSide * kSectorSize;
constexpr uint32_t kCatalogueSize = 2 * kSectorSize;
constexpr uint32_t kCatalogueSectors = 2;
constexpr int kMaxFiles = 31;
constexpr size_t kTitleLength = 12;
constexpr size_t kNameLength = 7;

// Byte offset of sector s of a side. A single-sided image holds its sectors in order; a
// double-sided one interleaves the sides track by track (side 0 track 0, side 1 track 0, side 0
// track 1, ...).
long sectorOffset(bool doubleSided, int side, uint32_t sector);

// Addresses are 18 bits on the disc; with bits 16 and 17 both set they lie in the BBC's own I/O
// processor, which the rest of the system writes as FFFFxxxx.
uint32_t widenAddress(uint32_t address);
// The 18 bits the disc keeps of an address.
inline uint32_t narrowAddress(uint32_t address) { return address & 0x3FFFF; }

struct CatalogueFile {
  std::string acornName;  // 'D.NAME'
  FileInfo info;          // attributes: kLockBit or 0
  uint32_t startSector = 0;
  // The entry's bytes of sector 0 as the disc holds them (the name, filled with spaces, then
  // the directory character and the lock bit), for an entry read from a disc. They are written
  // back as they are, but for the lock bit, as long as they still read as acornName, so that
  // what the model leaves out (bit 7 of the name's bytes, which some DFS variants use) stays.
  std::optional<std::array<uint8_t, 8>> nameBytes;
};

// The Acorn name that an entry's bytes of sector 0 give: the directory character, ".", and the
// name's bytes with bit 7 cleared up to the first at or below 32.
std::string entryName(const uint8_t* nameBytes);
// Whether those bytes are the name as DFS writes it, but for bit 7 of each byte: nothing but
// spaces after the first byte at or below 32. Otherwise part of the name is out of reach.
bool nameIsWhole(const uint8_t* nameBytes);

struct Catalogue {
  std::string title;  // up to 12 bytes, ending at the first NUL
  uint8_t cycle = 0;  // the write count, BCD
  uint8_t bootOption = 0;
  uint32_t sectorCount = 0;          // sectors on the side, 10 bits
  std::vector<CatalogueFile> files;  // in catalogue order
};

// Reads the kCatalogueSize bytes of a side's sectors 0 and 1. The file count comes from the
// catalogue itself and is never more than 31.
Catalogue readCatalogue(const uint8_t* sectors);

// A DFS variant of 62 files keeps a second catalogue of up to 31 more files in sectors 2 and 3
// of a side, laid out as the first, marked by eight bytes &AA at the start of sector 2. The
// second catalogue that the kCatalogueSize bytes of sectors 2 and 3 hold beside first, or none:
// none without the mark, nor when a file of first lies in those sectors.
std::optional<Catalogue> readSecondCatalogue(const Catalogue& first, const uint8_t* sectors);

// Writes the model over the kCatalogueSize bytes of sectors 0 and 1 (zeros for a new
// catalogue), as DFS does: new names padded with spaces, a new title with NULs, at most 31
// files. What the model holds as those bytes read is left as it is: an entry's name bytes (see
// CatalogueFile), the title's bytes after its NUL, the bits of sector 1's byte 6 that hold
// neither the boot option nor the sector count, and the entries past the last. Fields are cut
// to the widths the disc holds; the caller checks beforehand what it wants refused.
void writeCatalogue(const Catalogue& catalogue, uint8_t* sectors);

}  // namespace oxbel::dfs
