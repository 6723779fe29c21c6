/*
 * Converts a side's 512-byte DFS catalogue to and from the Catalogue model, and maps a side's
 * sectors to image offsets. Reading widens the 18-bit addresses and keeps each entry's raw name
 * bytes beside the decoded name; writing narrows the addresses and reuses those bytes while they
 * still decode to that name. The writer also reads the old contents of its buffer, so the buffer
 * must hold the present catalogue or zeros before the call.
 */
#include "dfs/DfsCatalogue.h"

#include <algorithm>
#include <cstring>

namespace oxbel::dfs {

long sectorOffset(bool doubleSided, int side, uint32_t sector) {
  if (!doubleSided) return static_cast<long>(sector) * kSectorSize;
  uint32_t track = sector / kSectorsPerTrack;
  // Side 1, sector 25 is sector 5 of track 2: index (2 * 2 + 1) * 10 + 5 = 55, byte offset 14080.
  uint32_t index =
      (track * 2 + static_cast<uint32_t>(side)) * kSectorsPerTrack + sector % kSectorsPerTrack;
  return static_cast<long>(index) * kSectorSize;
}

uint32_t widenAddress(uint32_t address) {
  // 0x31900 becomes 0xFFFF1900, and narrowAddress turns it back; 0x21900 stays as it is.
  return address >= 0x30000 ? address | 0xFFFF0000 : address;
}

// Entry k of a side's file table: bytes 8 + 8k to 15 + 8k of both catalogue sectors.
//   sector 0: +0..+6 name, space-filled, bit 7 of each byte ignored;
//             +7 directory character in bits 0-6, locked in bit 7
//   sector 1: +0,+1 load bits 0-15; +2,+3 exec bits 0-15; +4,+5 length bits 0-15 (little-endian);
//             +6 high bits: exec 16-17 in bits 6-7, length 16-17 in 4-5, load 16-17 in 2-3,
//                start sector 8-9 in 0-1;
//             +7 start sector bits 0-7
// The header: sector 0 bytes 0-7 and sector 1 bytes 0-3 the title; sector 1 byte 4 the cycle
// number, byte 5 the file count times 8, byte 6 the boot option in bits 4-5 and sector count
// bits 8-9 in bits 0-1, byte 7 sector count bits 0-7.
namespace {

std::string titleOf(const uint8_t* sectors) {
  std::string title;
  for (size_t i = 0; i < kTitleLength; ++i) {
    // The title is split: bytes 0 to 7 open sector 0, bytes 8 to 11 open sector 1.
    uint8_t ch = i < 8 ? sectors[i] : sectors[kSectorSize + i - 8];
    if (ch == 0) break;
    title.push_back(static_cast<char>(ch));
  }
  return title;
}

}  // namespace

std::string entryName(const uint8_t* nameBytes) {
  std::string name;
  name.push_back(static_cast<char>(nameBytes[7] & 0x7F));
  name.push_back('.');
  for (size_t i = 0; i < kNameLength; ++i) {
    uint8_t ch = nameBytes[i] & 0x7F;
    // Bit 7 is cleared before this test, so 0xA0 ends the name just as a space does.
    if (ch <= 32) break;
    name.push_back(static_cast<char>(ch));
  }
  return name;
}

bool nameIsWhole(const uint8_t* nameBytes) {
  size_t i = 0;
  while (i < kNameLength && (nameBytes[i] & 0x7F) > 32) ++i;
  // Starts at the byte that ended the name, so a control code there fails too; "A B" fails because
  // entryName stops at "A".
  for (; i < kNameLength; ++i)
    if ((nameBytes[i] & 0x7F) != ' ') return false;
  return true;
}

Catalogue readCatalogue(const uint8_t* sectors) {
  const uint8_t* s1 = sectors + kSectorSize;
  Catalogue catalogue;
  catalogue.title = titleOf(sectors);
  catalogue.cycle = s1[4];
  catalogue.bootOption = s1[6] >> 4 & 3;
  catalogue.sectorCount = s1[7] | (s1[6] & 3u) << 8;
  // The shift leaves at most 31, so the last entry ends exactly at byte 256 of each sector.
  const int entries = s1[5] >> 3;
  for (int k = 0; k < entries; ++k) {
    const uint8_t* names = sectors + 8 + 8 * k;
    const uint8_t* fields = s1 + 8 + 8 * k;
    const uint32_t high = fields[6];
    CatalogueFile file;
    file.info.load = widenAddress(fields[0] | fields[1] << 8 | (high >> 2 & 3) << 16);
    file.info.exec = widenAddress(fields[2] | fields[3] << 8 | (high >> 6 & 3) << 16);
    file.info.length = fields[4] | fields[5] << 8 | (high >> 4 & 3) << 16;
    file.info.attributes = (names[7] & 0x80) != 0 ? kLockBit : 0;
    file.startSector = fields[7] | (high & 3) << 8;
    file.acornName = entryName(names);
    file.nameBytes.emplace();
    std::copy(names, names + 8, file.nameBytes->begin());
    catalogue.files.push_back(file);
  }
  return catalogue;
}

std::optional<Catalogue> readSecondCatalogue(const Catalogue& first, const uint8_t* sectors) {
  // The mark fills the first eight title bytes, so the returned title starts with it and writing
  // that title back keeps it.
  if (!std::all_of(sectors, sectors + 8, [](uint8_t byte) { return byte == 0xAA; }))
    return std::nullopt;
  // An empty file occupies no sectors, so its start sector proves nothing.
  for (const CatalogueFile& file : first.files)
    if (file.info.length != 0 && file.startSector < 2 * kCatalogueSectors) return std::nullopt;
  return readCatalogue(sectors);
}

void writeCatalogue(const Catalogue& catalogue, uint8_t* sectors) {
  uint8_t* s1 = sectors + kSectorSize;
  // An unchanged title is skipped because rewriting it would zero the bytes after its NUL.
  if (titleOf(sectors) != catalogue.title)
    for (size_t i = 0; i < kTitleLength; ++i)
      (i < 8 ? sectors[i] : s1[i - 8]) =
          i < catalogue.title.size() ? static_cast<uint8_t>(catalogue.title[i]) : 0;
  const size_t count = std::min<size_t>(catalogue.files.size(), kMaxFiles);
  s1[4] = catalogue.cycle;
  s1[5] = static_cast<uint8_t>(count * 8 | (s1[5] & 7));
  // 0xCC keeps bits 2, 3, 6 and 7. With boot option 3 and 800 sectors (0x320), the other bits
  // become 0x33 and byte 7 becomes 0x20.
  s1[6] = static_cast<uint8_t>((s1[6] & 0xCC) | (catalogue.bootOption & 3) << 4 |
                               (catalogue.sectorCount >> 8 & 3));
  s1[7] = static_cast<uint8_t>(catalogue.sectorCount);
  for (size_t k = 0; k < count; ++k) {
    const CatalogueFile& file = catalogue.files[k];
    uint8_t* names = sectors + 8 + 8 * k;
    uint8_t* fields = s1 + 8 + 8 * k;
    const std::string& name = file.acornName;
    // A renamed file no longer matches its raw bytes and gets a freshly padded entry instead.
    if (file.nameBytes && entryName(file.nameBytes->data()) == name) {
      std::copy(file.nameBytes->begin(), file.nameBytes->end(), names);
      // The lock bit must come from the attributes, which may have changed since the read.
      names[7] &= 0x7F;
    } else {
      for (size_t i = 0; i < kNameLength; ++i)
        names[i] = i + 2 < name.size() ? static_cast<uint8_t>(name[i + 2]) : ' ';
      names[7] = static_cast<uint8_t>((name.empty() ? '$' : name[0]) & 0x7F);
    }
    if ((file.info.attributes & kLockBit) != 0) names[7] |= 0x80;
    const uint32_t load = narrowAddress(file.info.load);
    const uint32_t exec = narrowAddress(file.info.exec);
    const uint32_t length = file.info.length & 0x3FFFF;
    fields[0] = static_cast<uint8_t>(load);
    fields[1] = static_cast<uint8_t>(load >> 8);
    fields[2] = static_cast<uint8_t>(exec);
    fields[3] = static_cast<uint8_t>(exec >> 8);
    fields[4] = static_cast<uint8_t>(length);
    fields[5] = static_cast<uint8_t>(length >> 8);
    // Load and exec 0xFFFF1900, length 0x12345 and start sector 0x102 give 0xC0 | 0x10 | 0x0C |
    // 0x01 = 0xDD.
    fields[6] = static_cast<uint8_t>((exec >> 16 & 3) << 6 | (length >> 16 & 3) << 4 |
                                     (load >> 16 & 3) << 2 | (file.startSector >> 8 & 3));
    fields[7] = static_cast<uint8_t>(file.startSector);
  }
}

}  // namespace oxbel::dfs
