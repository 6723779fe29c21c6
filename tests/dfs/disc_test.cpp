// The disc model's compaction and its blank images: files moved down in order with their data,
// the catalogue rewritten once, and nothing changed where there is nothing to close; every
// problem of a catalogue found; and the conversions between track counts and layouts refused
// with their reasons.
#include "dfs/Disc.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <functional>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "dfs/DfsImage.h"
#include "dfs/DiscConvert.h"
#include "tests/unpack/ImageTable.h"

namespace oxbel::test {
namespace {

struct Placed {
  std::string name;
  uint32_t length;
  uint32_t start;
};

// A single-sided image of 80 tracks holding files at the sectors given, each file's bytes its
// name's first letter.
std::vector<uint8_t> imageOf(const std::vector<Placed>& files) {
  std::vector<uint8_t> image = dfs::blankImage(false, 80);
  dfs::Catalogue catalogue = dfs::readCatalogue(image.data());
  for (const Placed& file : files) {
    catalogue.files.push_back({file.name, FileInfo{0, 0, file.length, 0}, file.start, {}});
    std::memset(image.data() + file.start * dfs::kSectorSize, file.name[2], file.length);
  }
  dfs::writeCatalogue(catalogue, image.data());
  return image;
}

TEST(DiscCompact, MovesEveryFileDownInOrderAndKeepsItsData) {
  // $.A stays; $.B and $.C close two gaps; the empty file holds no sector and stays where it is.
  dfs::Disc disc(imageOf({{"$.C", 600, 40}, {"$.E", 0, 30}, {"$.B", 256, 10}, {"$.A", 300, 2}}),
                 false);
  ASSERT_EQ(disc.damage(), "");
  disc.begin();
  ASSERT_EQ(disc.compact(0), 0);
  const auto& files = disc.catalogue(0).files;
  struct Expected {
    const char* name;
    uint32_t start;
  };
  // In descending start sector, as DFS keeps its catalogue.
  const Expected expected[] = {{"$.E", 30}, {"$.C", 5}, {"$.B", 4}, {"$.A", 2}};
  ASSERT_EQ(files.size(), 4u);
  for (size_t k = 0; k < files.size(); ++k) {
    EXPECT_EQ(files[k].acornName, expected[k].name);
    EXPECT_EQ(files[k].startSector, expected[k].start) << expected[k].name;
    const std::vector<uint8_t> data = disc.read(0, static_cast<int>(k));
    EXPECT_EQ(data, std::vector<uint8_t>(files[k].info.length, files[k].acornName[2]));
  }
  EXPECT_EQ(disc.sectorsUsed(0), 2u + 2 + 1 + 3);
  EXPECT_EQ(disc.catalogue(0).cycle, 1);
  // The catalogue as written is the one in memory.
  const dfs::Catalogue written = dfs::readCatalogue(disc.bytes().data());
  EXPECT_EQ(written.files.size(), 4u);
  EXPECT_EQ(written.files[1].startSector, 5u);
  EXPECT_TRUE(disc.changed());

  // Without gaps there is nothing to do: not a byte changes.
  disc.keep();
  disc.begin();
  ASSERT_EQ(disc.compact(0), 0);
  EXPECT_FALSE(disc.changed());
}

TEST(DiscCompact, ADamagedImageIsNotCompacted) {
  dfs::Disc disc(imageOf({{"$.A", 600, 2}, {"$.B", 256, 3}}), false);  // overlapping
  ASSERT_NE(disc.damage(), "");
  EXPECT_EQ(disc.compact(0), EROFS);
}

// A side of 80 tracks whose catalogue holds bytes the model does not keep: bit 7 of name bytes
// (some DFS variants keep information there), title bytes after its NUL and the unused bits of
// sector 1's byte 6. Each entry's data is one sector.
std::vector<uint8_t> imageWithRawEntries(const std::vector<std::string>& names) {
  std::vector<uint8_t> image(80 * 2560, 0);
  std::memcpy(image.data(), "TITL\0XYZ", 8);
  std::memcpy(image.data() + 256, "ABCD", 4);
  image[256 + 6] = 0xC0 | 0x0C | 0x20 | 0x03;  // boot option 2, 800 sectors
  image[256 + 7] = 0x20;
  uint32_t start = 2 + static_cast<uint32_t>(names.size());
  for (const std::string& name : names)
    addEntry(image.data(), name.substr(1), static_cast<uint8_t>(name[0]), 0x1900, 0x8023, 200,
             --start);
  return image;
}

// The 16 bytes of the entry that starts at sector start, in sectors 0 and 1 of side 0.
std::vector<uint8_t> entryBytes(const std::vector<uint8_t>& image, uint32_t start) {
  const int count = image[256 + 5] >> 3;
  for (int k = 0; k < count; ++k) {
    const uint8_t* fields = image.data() + 256 + 8 + 8 * k;
    if (static_cast<uint32_t>(fields[7] | (fields[6] & 3) << 8) != start) continue;
    std::vector<uint8_t> bytes(image.begin() + 8 + 8 * k, image.begin() + 16 + 8 * k);
    bytes.insert(bytes.end(), fields, fields + 8);
    return bytes;
  }
  return {};
}

TEST(DiscCatalogue, EntriesAChangeDoesNotTouchKeepTheirBytesExactly) {
  const char hiA = static_cast<char>('A' | 0x80), hiSpace = static_cast<char>(' ' | 0x80);
  std::string high = "$";
  for (char c : std::string("GHIJKLM")) high.push_back(static_cast<char>(c | 0x80));
  // "$.ABC", the locked "D.DEF" (bit 7 on a filling space) and "$.GHIJKLM".
  const std::vector<std::string> names = {
      std::string("$") + hiA + "BC",
      std::string(1, static_cast<char>('D' | 0x80)) + "DEF" + hiSpace, high};
  const std::vector<uint8_t> before = imageWithRawEntries(names);
  dfs::Disc disc(before, false);
  ASSERT_EQ(disc.damage(), "");
  ASSERT_EQ(disc.catalogue(0).files.size(), 3u);
  EXPECT_EQ(disc.catalogue(0).files[0].acornName, "$.ABC");
  EXPECT_EQ(disc.catalogue(0).files[1].acornName, "D.DEF");
  EXPECT_EQ(disc.catalogue(0).files[2].acornName, "$.GHIJKLM");

  // Each change, one after the other: a new file, the boot option, a new file removed again.
  disc.begin();
  const std::vector<uint8_t> data(300, 7);
  ASSERT_EQ(disc.replace(0, "$.NEW", data.data(), 300), 0);
  ASSERT_EQ(disc.setBootOption(0, 1), 0);
  ASSERT_EQ(disc.remove(0, "$.NEW"), 0);
  const std::vector<uint8_t>& after = disc.bytes();
  for (uint32_t start : {2u, 3u, 4u})
    EXPECT_EQ(entryBytes(after, start), entryBytes(before, start));
  // The title's bytes, and byte 6 but for the boot option; the cycle number moved on.
  EXPECT_TRUE(std::equal(before.begin(), before.begin() + 8, after.begin()));
  EXPECT_TRUE(std::equal(before.begin() + 256, before.begin() + 260, after.begin() + 256));
  EXPECT_EQ(after[256 + 4], 1);
  EXPECT_EQ(after[256 + 6], 0xC0 | 0x0C | 0x10 | 0x03);
  EXPECT_EQ(after[256 + 7], 0x20);

  // A change to an entry keeps what it does not change: locking $.ABC keeps bit 7 of its 'A'.
  ASSERT_EQ(disc.setInfo(0, "$.ABC", FileInfo{0x1900, 0x8023, 200, kLockBit}), 0);
  std::vector<uint8_t> locked = entryBytes(before, 4);
  locked[7] |= 0x80;
  EXPECT_EQ(entryBytes(disc.bytes(), 4), locked);
  EXPECT_EQ(entryBytes(disc.bytes(), 3), entryBytes(before, 3));
}

TEST(DiscCatalogue, AnEntryWhoseNameCannotBeKeptIsDamageAndTakesNoChange) {
  // A name that a byte below 33 cuts short ("$.A" and a "B" no name reaches), and one that
  // begins with an escape sequence.
  for (const std::string& name : {std::string("$A\x01"
                                              "B"),
                                  std::string("$\x1B[2J")}) {
    SCOPED_TRACE(name);
    const std::vector<uint8_t> before = imageWithRawEntries({"$KEEP", name});
    dfs::Disc disc(before, false);
    EXPECT_NE(disc.damage().find("cannot be kept"), std::string::npos) << disc.damage();
    EXPECT_NE(disc.damage().find("\\x"), std::string::npos) << disc.damage();
    disc.begin();
    const std::vector<uint8_t> data(10, 1);
    EXPECT_EQ(disc.replace(0, "$.NEW", data.data(), 10), EROFS);
    EXPECT_EQ(disc.setBootOption(0, 1), EROFS);
    EXPECT_FALSE(disc.changed());
    EXPECT_EQ(disc.bytes(), before);
  }
}

// A side of 80 tracks with a second catalogue in sectors 2 and 3, as a 62-file DFS writes it:
// eight bytes &AA at the start of sector 2, entries laid out as in the first. The files' bytes
// are their names' last letters.
std::vector<uint8_t> sixtyTwoFileImage(bool withSignature, uint32_t firstStart) {
  std::vector<uint8_t> image = dfs::blankImage(false, 80);
  for (auto [start, length, c] :
       {std::tuple{firstStart, 100u, 'E'}, {5u, 300u, 'O'}, {7u, 50u, 'E'}})
    std::memset(image.data() + start * 256, c, length);
  addEntry(image.data(), "ONE", '$', 0, 0, 100, firstStart);
  if (withSignature) std::memset(image.data() + 512, 0xAA, 8);
  addEntry(image.data() + 512, "TWO", '$', 0x1900, 0x8023, 300, 5);
  addEntry(image.data() + 512, "THREE", 'X' | 0x80, 0, 0, 50, 7);
  return image;
}

TEST(DiscCatalogue, ASecondCatalogueIsListedAndItsSectorsAreNeverWritten) {
  const std::vector<uint8_t> before = sixtyTwoFileImage(true, 4);
  dfs::Disc disc(before, false);
  EXPECT_EQ(disc.damage(), "");
  EXPECT_NE(disc.readOnly().find("62"), std::string::npos) << disc.readOnly();
  std::vector<std::string> names;
  for (const dfs::CatalogueFile& file : disc.catalogue(0).files) names.push_back(file.acornName);
  EXPECT_EQ(names, (std::vector<std::string>{"$.ONE", "$.TWO", "X.THREE"}));
  const int two = disc.find(0, "$.TWO");
  ASSERT_GE(two, 0);
  EXPECT_EQ(disc.read(0, two), std::vector<uint8_t>(300, 'O'));
  EXPECT_EQ(disc.catalogue(0).files[static_cast<size_t>(two)].info.load, 0x1900u);
  EXPECT_EQ(disc.catalogue(0).files[static_cast<size_t>(disc.find(0, "X.THREE"))].info.attributes,
            kLockBit);
  EXPECT_EQ(disc.sectorsUsed(0), 4u + 1 + 2 + 1);
  // Read-only: no change, the new file that would go to sector 2 least of all.
  disc.begin();
  const std::vector<uint8_t> data(10, 1);
  EXPECT_EQ(disc.replace(0, "$.NEW", data.data(), 10), EROFS);
  EXPECT_EQ(disc.remove(0, "$.ONE"), EROFS);
  EXPECT_EQ(disc.setTitle(0, "T"), EROFS);
  EXPECT_EQ(disc.compact(0), EROFS);
  EXPECT_EQ(disc.bytes(), before);

  // Sectors 2 and 3 are data when the signature is missing, or a file of the first catalogue
  // lies there: a disc of the one catalogue, which changes.
  for (auto [signature, start] : {std::pair{false, 4u}, {true, 2u}}) {
    dfs::Disc plain(sixtyTwoFileImage(signature, start), false);
    EXPECT_EQ(plain.readOnly(), "");
    EXPECT_EQ(plain.catalogue(0).files.size(), 1u);
  }
}

// Sets the sector count of a side's catalogue (sector 1, bytes 6 and 7).
void setSectorCount(std::vector<uint8_t>& image, uint32_t count) {
  image[dfs::kSectorSize + 6] =
      static_cast<uint8_t>((image[dfs::kSectorSize + 6] & 0xFC) | count >> 8);
  image[dfs::kSectorSize + 7] = static_cast<uint8_t>(count);
}

TEST(DiscCheck, FindsEveryProblemInTheServersWords) {
  struct Case {
    const char* what;
    std::vector<Placed> files;  // in catalogue order
    std::function<void(std::vector<uint8_t>&)> spoil;
    std::vector<std::string> problems;
    bool damaged;  // whether the first problem makes the image unfit to change
  };
  auto none = [](std::vector<uint8_t>&) {};
  const Case cases[] = {
      {"clean", {{"$.B", 10, 4}, {"$.A", 300, 2}}, none, {}, false},
      {"overlaps, each pair once",
       {{"$.C", 256, 4}, {"$.B", 256, 3}, {"$.A", 600, 2}},
       none,
       {"files '$.A' and '$.B' overlap", "files '$.A' and '$.C' overlap"},
       true},
      {"a bad sector count and a file outside the disc",
       {{"$.A", 256, 2}},
       [](std::vector<uint8_t>& image) {
         setSectorCount(image, 900);
         // The file's start sector 850 (sector 1 of its entry: bits 8-9 in byte 6, 0-7 in 7).
         image[dfs::kSectorSize + 8 + 6] |= 3;
         image[dfs::kSectorSize + 8 + 7] = 0x52;
       },
       {"the catalogue claims a disc of 900 sectors", "file '$.A' lies outside the disc"},
       true},
      {"a file past the end of the image",
       {{"$.B", 256, 20}, {"$.A", 10, 2}},
       [](std::vector<uint8_t>& image) { image.resize(10 * dfs::kSectorSize); },
       {"file '$.B' lies past the end of the image"},
       true},
      {"one name twice",
       {{"$.abc", 10, 3}, {"$.ABC", 10, 2}},
       none,
       {"files '$.abc' and '$.ABC' have the same name"},
       true},
      {"a name cut short",
       {{"$.AXB", 10, 2}},
       [](std::vector<uint8_t>& image) { image[9] = ' '; },
       {"the name of file '$.A' cannot be kept: the catalogue holds it as "
        "'A\\x20B\\x20\\x20\\x20\\x20', cut short by a byte at or below 32"},
       true},
      {"a name no command reaches",
       {{"$.A*B", 10, 2}},
       none,
       {"file '$.A*B' has a name no DFS command reaches"},
       false},
      {"a file count byte with low bits",
       {{"$.A", 10, 2}},
       [](std::vector<uint8_t>& image) { image[dfs::kSectorSize + 5] |= 1; },
       {"the catalogue's file count byte &09 is no multiple of 8"},
       false},
      {"a catalogue out of order",
       {{"$.A", 10, 2}, {"$.B", 10, 3}},
       none,
       {"the catalogue is out of order: file '$.B' starts after file '$.A', which it follows"},
       false},
  };
  for (const Case& c : cases) {
    std::vector<uint8_t> image = imageOf(c.files);
    c.spoil(image);
    const dfs::Disc disc(image, false);
    EXPECT_EQ(disc.problems(), c.problems) << c.what;
    // The server's damage is the first of them, where it is one.
    EXPECT_EQ(disc.damage(), c.damaged ? c.problems.front() : "") << c.what;
  }
  // On a double-sided image each side's problems are said with the side, every damage before
  // what only DFS would not have written.
  std::vector<uint8_t> two(2 * dfs::kSingleSidedMax, 0);
  const std::vector<uint8_t> side = imageOf({{"$.A", 10, 2}, {"$.B", 10, 3}});
  std::memcpy(two.data(), side.data(), dfs::kCatalogueSize);
  const std::vector<std::string> both = {
      "side 1: the catalogue claims a disc of 0 sectors",
      "side 0: the catalogue is out of order: file '$.B' starts after file '$.A', which it "
      "follows"};
  EXPECT_EQ(dfs::Disc(two, true).problems(), both);
}

TEST(DiscConvert, TracksFewerCompactsWhatFitsAndRefusesWhatDoesNot) {
  // A file that lies past the 40th track but fits below it is moved down, and said.
  std::vector<uint8_t> out;
  std::vector<std::string> notes;
  ASSERT_EQ(dfs::changeTracks(imageOf({{"$.FAR", 600, 500}}), false, 40, out, notes), "");
  EXPECT_EQ(notes, std::vector<std::string>{"compacted, so that its files lie within 40 tracks"});
  ASSERT_EQ(out.size(), 40u * dfs::kTrackSize);
  const dfs::Disc forty(out, false);
  EXPECT_EQ(forty.problems(), std::vector<std::string>{});
  EXPECT_EQ(forty.catalogue(0).sectorCount, 400u);
  EXPECT_EQ(forty.catalogue(0).files.at(0).startSector, 2u);
  EXPECT_EQ(forty.read(0, 0), std::vector<uint8_t>(600, 'F'));

  struct Refusal {
    const char* what;
    std::function<std::string()> convert;
    std::string reason;
  };
  std::vector<uint8_t> a;
  std::vector<uint8_t> b;
  std::vector<uint8_t> zeroCount = imageOf({});
  setSectorCount(zeroCount, 0);
  std::vector<uint8_t> bothZero(2 * dfs::kSingleSidedMax, 0);
  const Refusal refusals[] = {
      {"files that do not fit 40 tracks",
       [&] {
         return dfs::changeTracks(imageOf({{"$.BIG", 399 * 256, 2}}), false, 40, out, notes);
       },
       "its catalogue and files take 401 sectors, and a side of 40 tracks holds 400"},
      {"a damaged image", [&] { return dfs::changeTracks(zeroCount, false, 80, out, notes); },
       "the image is damaged: the catalogue claims a disc of 0 sectors"},
      {"sides of different tracks",
       [&] { return dfs::joinSides(dfs::blankImage(false, 40), dfs::blankImage(false, 80), out); },
       "side 0 has 40 tracks and side 1 80; make them the same first"},
      {"a side longer than its tracks",
       [&] {
         std::vector<uint8_t> longer = dfs::blankImage(false, 40);
         longer.resize(50 * dfs::kTrackSize);
         return dfs::joinSides(longer, dfs::blankImage(false, 40), out);
       },
       "side 0 is longer than its 40 tracks"},
      {"a side without a sector count", [&] { return dfs::splitSides(bothZero, a, b); },
       "side 0: the catalogue claims a disc of 0 sectors"},
      {"a sequential image longer than two sides",
       [&] {
         std::vector<uint8_t> three = dfs::blankImage(false, 40);
         three.resize(3 * 40 * dfs::kTrackSize);
         return dfs::toInterleaved(three, out);
       },
       "the image is longer than two sides of 40 tracks"},
  };
  for (const Refusal& r : refusals) {
    out.clear();
    EXPECT_EQ(r.convert(), r.reason) << r.what;
    EXPECT_TRUE(out.empty()) << r.what;
  }
}

}  // namespace
}  // namespace oxbel::test
