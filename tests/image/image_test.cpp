// Disc images served as volumes, through real frames on copies of real images.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>

#include "image/ImageVolume.h"
#include "tests/image/ImageRig.h"
#include "tests/support/TestData.h"

namespace oxbel::test::image_test {
namespace {

namespace fs = std::filesystem;

// Joins seconds and nanoseconds into one count, so that a rewrite within the same second can still
// show as a change. Gives -1 when stat fails.
int64_t modifiedOf(const std::string& path) {
  struct stat st;
  if (stat(path.c_str(), &st) != 0) return -1;
  return static_cast<int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
}

// For drive 2 and "$.MENU" this gives ":2.$.MENU".
std::string spec(int drive, const std::string& acornName) {
  return ":" + std::to_string(drive) + "." + acornName;
}

size_t lineCount(const std::string& text) {
  return static_cast<size_t>(std::count(text.begin(), text.end(), '\n'));
}

TEST(ImageVolumes, EveryRealImageReadsAsItsCatalogueSaysAndStaysUnchanged) {
  ASSERT_TRUE(dfsFolderPresent());
  const auto images = readCatalogues(kDfsDir + "/catalogues.txt");
  // An empty list would let the loop below pass without checking a single image.
  ASSERT_GE(images.size(), 10u);
  for (const auto& [fileName, sides] : images) {
    SCOPED_TRACE(fileName);
    testing::internal::CaptureStderr();
    ImageRig disc(fileName);
    testing::internal::GetCapturedStderr();
    // Taken before the first request: the expected contents of each file are cut out of this copy,
    // and the image must still equal it at the end.
    const Bytes before = disc.bytes();
    const int64_t modified = modifiedOf(disc.image);
    for (size_t s = 0; s < sides.size(); ++s) {
      // Side 0 is reached as drive 0, side 1 as drive 2.
      const int drive = 2 * static_cast<int>(s);
      const ListedSide& side = sides[s];
      for (const ListedFile& file : side.files) {
        SCOPED_TRACE(file.acornName);
        EXPECT_EQ(
            disc.info(spec(drive, file.acornName)),
            (std::vector<uint32_t>{file.load, file.exec, file.length, file.locked ? 8u : 0u, 1u}));
        EXPECT_EQ(
            disc.load(spec(drive, file.acornName)),
            fileBytes(before, disc.doubleSided, static_cast<int>(s), file.start, file.length));
      }
      // Drive 1 and 3 are served by the same side; *INFO lists every file once.
      EXPECT_EQ(lineCount(disc.command(132, spec(drive + 1, "*.*"))), side.files.size());
      // Request 254 selects the drive. The fifth byte of the reply to 253 is then compared with
      // the boot option of that side, so 254 has to come first.
      std::vector<Reply> session =
          disc.rig.request({254, static_cast<uint8_t>(drive), '$', 0, '$'});
      EXPECT_EQ(outcome(session), "ok");
      EXPECT_EQ(disc.rig.request({253}).at(0).data.at(4), side.boot);
    }
    EXPECT_EQ(disc.bytes(), before);
    EXPECT_EQ(modifiedOf(disc.image), modified);
  }
}

}  // namespace
}  // namespace oxbel::test::image_test
