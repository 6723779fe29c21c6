// The disc model's compaction and its blank images: files moved down in order with their data,
// the catalogue rewritten once, and nothing changed where there is nothing to close.
#include "dfs/Disc.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include "dfs/DfsImage.h"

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
    catalogue.files.push_back({file.name, FileInfo{0, 0, file.length, 0}, file.start});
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

}  // namespace
}  // namespace oxbel::test
