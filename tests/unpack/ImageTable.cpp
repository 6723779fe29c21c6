/*
 * Builds the table of disc images, each with the volume files it must unpack to. Made images get
 * pseudo-random or patterned bytes first and raw catalogue entries next; real ones are read from
 * disc together with a text listing of their contents. In both cases the expected files are then
 * cut out of the finished image bytes and stored in a map by path, followed by the option and
 * title files. That order matters, since expectations are computed from the bytes as they stand at
 * that moment.
 */
#include "tests/unpack/ImageTable.h"

#include <algorithm>
#include <cstring>
#include <fstream>
#include <sstream>

#include "tests/support/TestData.h"
#include "volumes/Translation.h"

namespace oxbel::test {

size_t offsetOf(bool doubleSided, int side, uint32_t sector) {
  if (!doubleSided) return sector * kSector;
  // Ten sectors make a track and twenty a pair of tracks, so side 1, sector 13 is sector 20 + 10 +
  // 3 = 33 of the image, at byte 8448.
  return ((sector / 10) * 20 + static_cast<size_t>(side) * 10 + sector % 10) * kSector;
}

Bytes fileBytes(const Bytes& image, bool doubleSided, int side, uint32_t start, uint32_t length) {
  Bytes out;
  for (uint32_t i = 0; i < length; ++i) {
    // The offset is worked out afresh for each byte because a file is not contiguous on a
    // double-sided image: on side 0, sector 9 ends at byte 2560 but sector 10 starts at 5120.
    size_t at = offsetOf(doubleSided, side, start + i / kSector) + i % kSector;
    out.push_back(at < image.size() ? image[at] : 0);
  }
  return out;
}

// The entry goes after those already counted in byte 5 of the second sector, so that byte must be
// zero before the first call. There is room for 31 entries; a 32nd name would start at c + 256, in
// the second sector.
void addEntry(uint8_t* c, const std::string& name, uint8_t dir, uint32_t load, uint32_t exec,
              uint32_t length, uint32_t start) {
  int k = c[kSector + 5] >> 3;
  uint8_t* n = c + 8 + 8 * k;
  for (int i = 0; i < 7; ++i)
    n[i] = i < static_cast<int>(name.size()) ? static_cast<uint8_t>(name[i]) : ' ';
  n[7] = dir;
  uint8_t* f = c + kSector + 8 + 8 * k;
  f[0] = load & 0xFF;
  f[1] = load >> 8 & 0xFF;
  f[2] = exec & 0xFF;
  f[3] = exec >> 8 & 0xFF;
  f[4] = length & 0xFF;
  f[5] = length >> 8 & 0xFF;
  // The high bits that did not fit above share one byte. Load 0x31900, exec 0x38023, length 1000
  // and start 38 give 0xC0 | 0 | 0x0C | 0 = 0xCC.
  f[6] = static_cast<uint8_t>((exec >> 16 & 3) << 6 | (length >> 16 & 3) << 4 |
                              (load >> 16 & 3) << 2 | (start >> 8 & 3));
  f[7] = start & 0xFF;
  // The count is stored times eight, which is why it is shifted right by 3 when read.
  c[kSector + 5] = static_cast<uint8_t>((k + 1) * 8);
}

// Each line is recognised by its prefix and attached to the latest image or side, so an image line
// must come before its sides and a side before its entries. A file that cannot be opened gives an
// empty list.
std::vector<ListedImage> readListing(const std::string& path) {
  std::ifstream in(path);
  std::vector<ListedImage> images;
  for (std::string line; std::getline(in, line);) {
    if (line.rfind("image: ", 0) == 0) {
      images.push_back({line.substr(7), 0, {}});
    } else if (line.rfind("  size=", 0) == 0) {
      images.back().sides = std::stoi(line.substr(line.find("sides=") + 6));
    } else if (line.rfind("  side ", 0) == 0) {
      ListedSide side;
      side.boot = std::stoi(line.substr(line.find(" boot=") + 6));
      const size_t title = line.find("title=\"") + 7;
      side.title = line.substr(title, line.find('"', title) - title);
      side.cycle = std::stoi(line.substr(line.find(" cycle=0x") + 9, 2), nullptr, 16);
      images.back().side.push_back(side);
    } else if (line.rfind("    ", 0) == 0 && line.rfind("    dir.name", 0) != 0 &&
               line.rfind("    sectors", 0) != 0 && line.rfind("    WARNING", 0) != 0) {
      std::istringstream fields(line);
      ListedEntry e;
      std::string locked;
      // The start sector is decimal, unlike the three hexadecimal columns before it. When no lock
      // column is present, the last read finds nothing or the first word of the note, and neither
      // equals "L".
      fields >> e.name >> std::hex >> e.load >> e.exec >> e.length >> std::dec >> e.start >> locked;
      e.locked = locked == "L";
      // "[944 of 944 bytes past end of image, zero-filled]" after the columns.
      size_t note = line.find(" bytes past end");
      // Conversion stops at the first space after the bracket, so the example above gives 944.
      if (note != std::string::npos) e.pastEnd = std::stoul(line.substr(line.rfind('[', note) + 1));
      images.back().side.back().entries.push_back(e);
    }
  }
  return images;
}

namespace {

// Only when bits 16 and 17 are both set is an 18-bit address extended: 0x31900 becomes 0xFFFF1900,
// while 0x2FFFF stays. An address already extended comes back unchanged.
uint32_t widened(uint32_t address) { return address >= 0x30000 ? address | 0xFFFF0000 : address; }

// What a volume keeps of the sides: BootOpt, FnTrans and the Titles line of each side that has
// a title (its printable bytes, up to the first NUL) or a cycle number, read from the raw
// catalogue.
void addOptions(TableImage& image, bool doubleSided, const std::vector<int>& boot) {
  // Side n is drive 2n; drives without a side keep option 3, so one side with option 1 gives 1, 3,
  // 3, 3, 3, 3, 3, 3.
  Bytes options(8, 3);
  std::string titles;
  for (int side = 0; side < static_cast<int>(boot.size()); ++side) {
    options[static_cast<size_t>(2 * side)] = static_cast<uint8_t>(boot[static_cast<size_t>(side)]);
    const size_t at = offsetOf(doubleSided, side, 0);
    std::string title;
    for (size_t i = 0; i < 12; ++i) {
      // The title is split: eight bytes open the first sector and the last four open the second.
      const uint8_t c = image.bytes[i < 8 ? at + i : at + kSector + i - 8];
      if (c == 0) break;
      if (c >= 32 && c <= 126) title.push_back(static_cast<char>(c));
    }
    const uint8_t cycle = image.bytes[at + kSector + 4];
    if (title.empty() && cycle == 0) continue;
    char head[16];
    // Side 1 with cycle 0x34 and title SIDE ONE gives the line "2 34 SIDE ONE".
    std::snprintf(head, sizeof head, "%d %02X ", 2 * side, cycle);
    titles += head + title + "\n";
  }
  image.volume["BootOpt"] = options;
  image.volume["FnTrans"] = Bytes{1};
  image.volume["Titles"] = bytesOf(titles);
}

// The image must already have its final length, as bytes past its end are expected as zeros. A
// second file of the same name replaces the first.
void addFile(TableImage& image, bool doubleSided, int side, const std::string& acornName,
             uint32_t load, uint32_t exec, uint32_t length, uint32_t start, bool locked) {
  const std::string path =
      std::to_string(2 * side) + "/" + volumes::acornToHost(volumes::kHostNames, acornName);
  image.volume[path] = fileBytes(image.bytes, doubleSided, side, start, length);
  image.volume[path + ".lea"] = wordsOf({widened(load), widened(exec), locked ? 8u : 0u});
}

// A made image: every byte pseudo-random but the catalogues, files on both sides that cross
// tracks, a locked one with I/O processor addresses, titles, cycles and boot options.
struct MadeFile {
  int side;
  const char* name;
  uint8_t dir;
  uint32_t load, exec, length, start;
};
// On each side the files do not overlap: LONG has 8680 bytes, 34 sectors from 2 to 35, and SHORT
// starts at 36.
const MadeFile kMadeFiles[] = {
    {0, "LONG", '$', 0x1900, 0x8023, 3 * 2560 + 1000, 2},
    {0, "SHORT", '$', 0, 0, 300, 36},
    {0, "LOCKED", 'L' | 0x80, 0x31900, 0x38023, 1000, 38},
    {0, "!BOOT", '$', 0, 0x3FFFF, 20, 42},
    {1, "TWO", '$', 0x2000, 0x2000, 5000, 2},
    {1, "HIGH", 'H', 0x11900, 0x28023, 2600, 41},
};

TableImage madeImage(bool doubleSided, uint32_t tracks, const std::string& form) {
  TableImage image;
  image.name = "made-" + std::to_string(tracks) + "-" + form + (doubleSided ? ".dsd" : ".ssd");
  const int sides = doubleSided ? 2 : 1;
  image.bytes.resize(static_cast<size_t>(tracks) * 2560 * static_cast<size_t>(sides));
  // The seed depends only on tracks and sides, so every run makes the same bytes and the three
  // forms differ only in length.
  uint32_t state = tracks * 7 + static_cast<uint32_t>(sides);
  for (uint8_t& b : image.bytes) {
    state = state * 1103515245 + 12345;
    b = static_cast<uint8_t>(state >> 16);
  }
  const char* const titles[2] = {"SIDE ZERO", "SIDE ONE"};
  const uint8_t cycles[2] = {0x12, 0x34};
  const std::vector<int> boot = doubleSided ? std::vector<int>{3, 2} : std::vector<int>{3};
  size_t end = 0;  // one past the last byte any file uses
  for (int side = 0; side < sides; ++side) {
    uint8_t* c = image.bytes.data() + offsetOf(doubleSided, side, 0);
    // Clearing both sectors sets the entry count to zero for addEntry and leaves a NUL after a
    // short title.
    std::fill_n(c, 2 * kSector, 0);
    for (size_t i = 0; titles[side][i] != 0; ++i)
      (i < 8 ? c[i] : c[kSector + i - 8]) = titles[side][i];
    const uint32_t sectors = tracks * 10;
    c[kSector + 4] = cycles[side];
    // For 80 tracks and boot option 3, the 800 sectors (0x320) make this byte 0x33 and the next
    // 0x20.
    c[kSector + 6] = static_cast<uint8_t>(boot[static_cast<size_t>(side)] << 4 | sectors >> 8);
    c[kSector + 7] = static_cast<uint8_t>(sectors);
    for (const MadeFile& f : kMadeFiles) {
      if (f.side != side) continue;
      addEntry(c, f.name, f.dir, f.load, f.exec, f.length, f.start);
      const uint32_t last = f.length - 1;
      // Working from the last byte needs a length of at least 1. HIGH on a double-sided image ends
      // in sector 51, 40 bytes in, so end is 111 * 256 + 40 = 28456.
      end = std::max(end, offsetOf(doubleSided, side, f.start + last / 256) + last % 256 + 1);
    }
  }
  // The short form stops right after the last file byte, so no file loses data.
  if (form == "short") image.bytes.resize(end);
  if (form == "padded") image.bytes.resize(image.bytes.size() + 256, 0xE5);
  for (const MadeFile& f : kMadeFiles)
    if (f.side < sides)
      addFile(image, doubleSided, f.side,
              std::string(1, static_cast<char>(f.dir & 0x7F)) + "." + f.name, f.load, f.exec,
              f.length, f.start, (f.dir & 0x80) != 0);
  addOptions(image, doubleSided, boot);
  // The limit is two sides of 80 tracks of 2560 bytes; only the padded 80-track .dsd, at 409856,
  // exceeds it.
  image.refused = image.bytes.size() > 409600;
  if (image.refused) image.volume.clear();
  return image;
}

// An .ssd of a 62-file DFS: a second catalogue in sectors 2 and 3, marked by eight bytes &AA,
// whose files the volume holds beside the first catalogue's.
TableImage sixtyTwoFileImage() {
  TableImage image;
  image.name = "made-62-files.ssd";
  image.bytes.resize(30 * 256);
  for (size_t i = 0; i < image.bytes.size(); ++i) image.bytes[i] = static_cast<uint8_t>(i * 7);
  std::fill_n(image.bytes.begin(), 4 * kSector, 0);
  std::memcpy(image.bytes.data(), "SIXTYTWO", 8);
  image.bytes[kSector + 6] = 0x13;  // boot option 1, 800 sectors
  image.bytes[kSector + 7] = 0x20;
  // The mark fills the eight bytes before the first name slot, so addEntry leaves it intact.
  std::fill_n(image.bytes.begin() + 2 * kSector, 8, 0xAA);
  struct Entry {
    size_t catalogue;  // the offset of its catalogue
    const char* name;
    uint8_t dir;
    uint32_t length, start;
  };
  for (const Entry& e :
       {Entry{0, "FIRST", '$', 700, 4}, Entry{0, "ALSO", '$', 100, 7},
        Entry{512, "SECOND", '$' | 0x80, 2000, 8}, Entry{512, "MORE", 'S', 10, 16}}) {
    // Each catalogue keeps its own entry count, so the second one's entries start again from its
    // first slot.
    addEntry(image.bytes.data() + e.catalogue, e.name, e.dir, 0x1900, 0x8023, e.length, e.start);
    addFile(image, false, 0, std::string(1, static_cast<char>(e.dir & 0x7F)) + "." + e.name, 0x1900,
            0x8023, e.length, e.start, (e.dir & 0x80) != 0);
  }
  addOptions(image, false, {1});
  return image;
}

}  // namespace

std::vector<TableImage> unpackTable() {
  std::vector<TableImage> table;
  for (bool doubleSided : {false, true})
    for (uint32_t tracks : {40u, 80u})
      for (const char* form : {"full", "short", "padded"})
        table.push_back(madeImage(doubleSided, tracks, form));
  table.push_back(sixtyTwoFileImage());
  for (const ListedImage& listed : readListing(kDfsDir + "/catalogues.txt")) {
    TableImage image;
    image.name = listed.name;
    image.bytes = readFile(kDfsDir + "/" + listed.name);
    // The listing took the sides by the size; the extension gives them. A .dsd it took as one
    // side (a formatted blank of 12 sectors) has a second, empty catalogue.
    const bool doubleSided = listed.name.ends_with(".dsd");
    std::vector<int> boot;
    for (int side = 0; side < (doubleSided ? 2 : 1); ++side) {
      const size_t at = offsetOf(doubleSided, side, 0) + kSector;
      // The option comes from the raw byte because the listing may lack this side; it is compared
      // with the listing below where there is one.
      boot.push_back(image.bytes[at + 6] >> 4 & 3);
      if (static_cast<size_t>(side) >= listed.side.size()) {
        EXPECT_EQ(image.bytes[at + 5], 0) << listed.name << " side " << side;
        continue;
      }
      EXPECT_EQ(boot.back(), listed.side[static_cast<size_t>(side)].boot) << listed.name;
      for (const ListedEntry& e : listed.side[static_cast<size_t>(side)].entries)
        addFile(image, doubleSided, side, e.name, e.load, e.exec, e.length, e.start, e.locked);
    }
    // Titles are taken from the image bytes, which keep the trailing spaces that the listing
    // drops.
    addOptions(image, doubleSided, boot);
    table.push_back(std::move(image));
  }
  return table;
}

}  // namespace oxbel::test
