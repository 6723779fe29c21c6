/*
 * Turns the header bytes of an MMB into structs and back, and fits single-sided images to the
 * fixed length of its discs. The count from discsIn is what readHeader takes, and imageOfDisc
 * trims what discOfImage padded. Functions given bare pointers rely on the caller for the full
 * length.
 */
#include "dfs/Mmb.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "dfs/Disc.h"

namespace oxbel::dfs::mmb {

int discsIn(uint64_t length) {
  if (length < kHeaderSize) return -1;
  return static_cast<int>(std::min<uint64_t>((length - kHeaderSize) / kDiscSize, kMaxDiscs));
}

std::string statusName(uint8_t status) {
  switch (status) {
    case kReadOnly:
      return "read-only";
    case kReadWrite:
      return "read-write";
    case kUnformatted:
      return "unformatted";
    case kEmpty:
      return "empty";
    default: {
      char text[4];
      std::snprintf(text, sizeof text, "&%02X", status);
      return text;
    }
  }
}

Header readHeader(const uint8_t* header, int discs) {
  Header read;
  for (int drive = 0; drive < kBootDrives; ++drive)
    read.boot[static_cast<size_t>(drive)] = header[drive] | header[drive + kBootDrives] << 8;
  // The -1 that discsIn gives for a file too short becomes no slots.
  read.slots.resize(static_cast<size_t>(std::max(discs, 0)));
  for (int disc = 0; disc < discs; ++disc) {
    const uint8_t* entry = header + entryOffset(disc);
    Slot& slot = read.slots[static_cast<size_t>(disc)];
    slot.number = disc;
    // A title that fills all 12 bytes has no NUL after it, so the search must be bounded.
    slot.title.assign(reinterpret_cast<const char*>(entry),
                      strnlen(reinterpret_cast<const char*>(entry), kTitleLength));
    slot.status = entry[kEntrySize - 1];
  }
  return read;
}

std::vector<uint8_t> newHeader(int discs) {
  std::vector<uint8_t> header(kHeaderSize, 0);
  std::array<int, kBootDrives> boot{};
  for (int drive = 0; drive < kBootDrives; ++drive)
    boot[static_cast<size_t>(drive)] = drive < discs ? drive : 0;
  setBootDiscs(header.data(), boot);
  // Entries past the last disc need kEmpty written: the zero they were filled with is kReadOnly,
  // which holdsDisc takes for a formatted disc.
  for (int disc = 0; disc < kMaxDiscs; ++disc)
    header[entryOffset(disc) + kEntrySize - 1] = disc < discs ? kUnformatted : kEmpty;
  return header;
}

std::array<uint8_t, kEntrySize> entryOf(const uint8_t* catalogue, uint8_t status) {
  std::array<uint8_t, kEntrySize> entry{};
  // The catalogue splits the title: 8 bytes start sector 0 and the other 4 start sector 1.
  std::memcpy(entry.data(), catalogue, 8);
  std::memcpy(entry.data() + 8, catalogue + kSectorSize, 4);
  entry[kEntrySize - 1] = status;
  return entry;
}

void setStatus(uint8_t* entry, uint8_t status) { entry[kEntrySize - 1] = status; }

void setBootDiscs(uint8_t* entry0, const std::array<int, kBootDrives>& discs) {
  for (int drive = 0; drive < kBootDrives; ++drive) {
    const int disc = discs[static_cast<size_t>(drive)];
    // Disc 300 is stored as 44 here and 1 in the high byte, since 300 = 1 x 256 + 44.
    entry0[drive] = static_cast<uint8_t>(disc);
    entry0[drive + kBootDrives] = static_cast<uint8_t>(disc >> 8);
  }
}

std::string discOfImage(const std::vector<uint8_t>& image, std::vector<uint8_t>& disc) {
  // Tested first, so that the resize at the end can only add zeros and never cut the image.
  if (image.size() > kDiscSize)
    return "it is " + std::to_string(image.size()) + " bytes, and a disc of an MMB holds " +
           std::to_string(kDiscSize) + " (one side of 80 tracks)";
  const Disc read(image, false);
  if (!read.holdsCatalogue(0)) return "it is too short to hold the catalogue";
  if (!read.damage().empty()) return "it is damaged: " + read.damage();
  disc = image;
  disc.resize(kDiscSize, 0);
  return {};
}

std::vector<uint8_t> imageOfDisc(const std::vector<uint8_t>& disc) {
  const Catalogue catalogue = readCatalogue(disc.data());
  size_t length = disc.size();
  // The count is used as it stands, not rounded up to tracks: 395 sectors give 395 x 256 = 101120
  // bytes. The min keeps the end inside a disc shorter than its count.
  if (catalogue.sectorCount >= kCatalogueSectors && catalogue.sectorCount <= kSectorsPerSide)
    length = std::min<size_t>(length, static_cast<size_t>(catalogue.sectorCount) * kSectorSize);
  return std::vector<uint8_t>(disc.begin(), disc.begin() + static_cast<long>(length));
}

}  // namespace oxbel::dfs::mmb
