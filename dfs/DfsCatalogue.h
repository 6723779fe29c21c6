// The Acorn DFS disc format: geometry, and the catalogue of one side (its sectors 0 and 1) read
// into a model and written back from one. The unpacker reads images with it; the image writer
// writes them.
#pragma once

#include <cstdint>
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
};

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

// Writes the model into the kCatalogueSize bytes of sectors 0 and 1, as DFS does: names padded
// with spaces, title with NULs, at most 31 files. Fields are cut to the widths the disc holds;
// the caller checks beforehand what it wants refused.
void writeCatalogue(const Catalogue& catalogue, uint8_t* sectors);

}  // namespace oxbel::dfs
