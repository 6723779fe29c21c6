/*
 * Turns in-memory files into the bytes of a DFS disc image. Laying out a side sorts its files,
 * gives each a start sector and builds the catalogue in memory; only then does writeImage copy
 * catalogues and data to the offsets sectorOffset gives. The sorted file list and the reversed
 * catalogue stay in step, which is how data finds its start sector. Refusals come back as text,
 * empty meaning success, while notes gather what does not stop the write. Blank images skip the
 * layout and get just a catalogue per side.
 */
#include "dfs/DfsImage.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <map>

namespace oxbel::dfs {

namespace {

bool lessAsBytes(const std::string& a, const std::string& b) {
  // Plain char may be signed, which would put bytes from 128 up before the letters; the casts keep
  // the order the same on every platform.
  return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
    return static_cast<uint8_t>(x) < static_cast<uint8_t>(y);
  });
}

bool isDiscCharacter(char c) {
  uint8_t byte = static_cast<uint8_t>(c);
  // Space (32) and delete (127) fall just outside the range.
  return byte >= 33 && byte <= 126;
}

std::string hex8(uint32_t value) {
  char text[9];
  std::snprintf(text, sizeof text, "%08X", value);
  return text;
}

// Why the name cannot go on a disc, or empty.
std::string nameProblem(const std::string& name) {
  // The length test comes first, since the lines below index the name. A bare "$." is refused too.
  if (name.size() < 3 || name[1] != '.') return "is not of the form D.NAME";
  if (!isDiscCharacter(name[0])) return "has a directory character the disc cannot hold";
  if (name.size() - 2 > kNameLength) return "is longer than seven characters";
  for (size_t i = 2; i < name.size(); ++i)
    if (!isDiscCharacter(name[i])) return "holds a character the disc cannot hold";
  return {};
}

}  // namespace

std::string layOutSide(ImageSide& side, Catalogue& catalogue, std::vector<std::string>& notes) {
  std::vector<ImageFile>& files = side.files;
  std::sort(files.begin(), files.end(), [](const ImageFile& a, const ImageFile& b) {
    return lessAsBytes(a.acornName, b.acornName);
  });
  // Tested after the sort, so the file named is the 32nd in byte order, not in the caller's order.
  if (files.size() > static_cast<size_t>(kMaxFiles))
    return "file '" + files[kMaxFiles].acornName + "' is file " + std::to_string(kMaxFiles + 1) +
           " of " + std::to_string(files.size()) + "; a side holds 31";
  catalogue = Catalogue();
  catalogue.title = side.title.substr(0, kTitleLength);
  catalogue.cycle = side.cycle;
  catalogue.bootOption = side.bootOption & 3;
  catalogue.sectorCount = kSectorsPerSide;
  uint32_t next = kCatalogueSectors;
  for (ImageFile& file : files) {
    if (std::string problem = nameProblem(file.acornName); !problem.empty())
      return "file '" + file.acornName + "' " + problem;
    const uint32_t length = static_cast<uint32_t>(file.data.size());
    // Rounds up to whole sectors: with 256-byte sectors, 257 bytes take 2 and 0 bytes take none.
    const uint32_t sectors = (length + kSectorSize - 1) / kSectorSize;
    // The first test looks at the full size, because length has been cut to 32 bits and a huge
    // file could pass as a small one. A file ending exactly on the last sector still fits.
    if (file.data.size() > kSectorsPerSide * kSectorSize || next + sectors > kSectorsPerSide)
      return "file '" + file.acornName + "' does not fit: the side holds " +
             std::to_string((kSectorsPerSide - kCatalogueSectors) * kSectorSize) + " bytes of data";
    // An address that does not survive narrowing and widening again is reported, not refused; load
    // and exec may each add a note.
    for (uint32_t address : {file.info.load, file.info.exec})
      if (widenAddress(narrowAddress(address)) != address)
        notes.push_back("file '" + file.acornName + "': address " + hex8(address) + " is kept as " +
                        hex8(widenAddress(narrowAddress(address))));
    CatalogueFile entry;
    entry.acornName = file.acornName;
    entry.info = file.info;
    entry.info.length = length;
    entry.info.attributes &= kLockBit;
    entry.startSector = next;
    catalogue.files.push_back(entry);
    next += sectors;
  }
  // DFS finds names ignoring letter case: of two such names it finds only one.
  std::map<std::string, std::string> folded;
  for (const ImageFile& file : files) {
    std::string key = file.acornName;
    for (char& c : key)
      if (c >= 'a' && c <= 'z') c = static_cast<char>(c - ('a' - 'A'));
    // emplace keeps the first spelling, so "$.FOO" and "$.Foo" meet under the key "$.FOO" and
    // later variants are all paired with that first one.
    auto [it, inserted] = folded.emplace(key, file.acornName);
    if (!inserted)
      notes.push_back("files '" + it->second + "' and '" + file.acornName +
                      "' differ only in letter case; DFS finds one of them only");
  }
  // Start sectors were handed out ascending, so reversing gives the descending order without a
  // sort, even where a zero-length file shares its start with the next file.
  std::reverse(catalogue.files.begin(), catalogue.files.end());
  return {};
}

std::string writeImage(std::vector<ImageSide>& sides, const std::string& title,
                       std::vector<uint8_t>& image, std::vector<std::string>& notes) {
  // Overwrites the titles in the caller's sides.
  for (ImageSide& side : sides) side.title = title;
  return writeImage(sides, image, notes);
}

std::string writeImage(std::vector<ImageSide>& sides, std::vector<uint8_t>& image,
                       std::vector<std::string>& notes) {
  const bool doubleSided = sides.size() > 1;
  std::vector<Catalogue> catalogues(sides.size());
  for (size_t s = 0; s < sides.size(); ++s) {
    // Every side is laid out before image is touched, so a refusal on side 1 leaves it as it was,
    // though files may already be sorted and notes added.
    std::string refusal = layOutSide(sides[s], catalogues[s], notes);
    if (!refusal.empty()) return (doubleSided ? "side " + std::to_string(s) + ": " : "") + refusal;
  }
  // Zero filling also clears the unused sectors and the tail of each file's last sector.
  image.assign(static_cast<size_t>(kSingleSidedMax) * sides.size(), 0);
  for (size_t s = 0; s < sides.size(); ++s) {
    const int side = static_cast<int>(s);
    uint8_t catalogue[kCatalogueSize] = {};
    writeCatalogue(catalogues[s], catalogue);
    for (uint32_t sector = 0; sector < kCatalogueSectors; ++sector)
      std::memcpy(image.data() + sectorOffset(doubleSided, side, sector),
                  catalogue + sector * kSectorSize, kSectorSize);
    // The side's files in laying order are the catalogue's in reverse.
    for (size_t k = 0; k < sides[s].files.size(); ++k) {
      const std::vector<uint8_t>& data = sides[s].files[k].data;
      // With three files, k = 0 reads catalogue entry 2, the lowest start.
      const uint32_t start = catalogues[s].files[catalogues[s].files.size() - 1 - k].startSector;
      // An empty vector may give a null pointer, which memcpy must not receive even for zero
      // bytes.
      if (data.empty()) continue;
      if (!doubleSided) {
        std::memcpy(image.data() + sectorOffset(false, 0, start), data.data(), data.size());
        continue;
      }
      // Tracks of the two sides alternate, so a side's sectors 9 and 10 are not adjacent in the
      // image and each sector needs its own offset.
      for (size_t done = 0; done < data.size(); done += kSectorSize) {
        const uint32_t sector = start + static_cast<uint32_t>(done / kSectorSize);
        std::memcpy(image.data() + sectorOffset(true, side, sector), data.data() + done,
                    std::min<size_t>(kSectorSize, data.size() - done));
      }
    }
  }
  return {};
}

std::vector<uint8_t> blankImage(bool doubleSided, uint32_t tracks, const std::string& title) {
  const int sides = doubleSided ? 2 : 1;
  std::vector<uint8_t> image(static_cast<size_t>(tracks) * kTrackSize * static_cast<size_t>(sides),
                             0);
  Catalogue catalogue;
  catalogue.title = title.substr(0, kTitleLength);
  catalogue.sectorCount = tracks * kSectorsPerTrack;
  // One catalogue serves both sides, as they differ in nothing.
  uint8_t sectors[kCatalogueSize] = {};
  writeCatalogue(catalogue, sectors);
  for (int side = 0; side < sides; ++side)
    for (uint32_t sector = 0; sector < kCatalogueSectors; ++sector)
      std::memcpy(image.data() + sectorOffset(doubleSided, side, sector),
                  sectors + sector * kSectorSize, kSectorSize);
  return image;
}

}  // namespace oxbel::dfs
