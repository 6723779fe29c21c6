// The one table of disc images through oxbel -x and oxbel-volume unpack: each front end makes
// the volume the image's catalogue gives, the sides going by the extension (the web console's
// upload runs the same table in tests/web).
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "tests/support/ProgramDir.h"
#include "tests/support/TestData.h"
#include "tests/tool/VolumeRig.h"
#include "tests/unpack/ImageTable.h"

namespace oxbel::test {
namespace {

TEST(UnpackFrontEnds, OxbelMinusXAndTheToolMakeTheVolumeOfEveryImage) {
  ASSERT_TRUE(dfsFolderPresent());
  const std::vector<TableImage> table = unpackTable();
  ASSERT_EQ(table.size(), 24u);
  ProgramDir dir;
  const std::string volumes = dir.path() + "/volumes";
  for (size_t i = 0; i < table.size(); ++i) {
    const TableImage& image = table[i];
    SCOPED_TRACE(image.name);
    const std::string path = dir.path() + "/" + image.name;
    writeFile(path, image.bytes);
    const std::string server = "X" + std::to_string(i);
    const std::string tool = "T" + std::to_string(i);
    ProgramResult unpacked = dir.run({"-x", server + "@" + image.name});
    ProgramResult toolUnpacked = volumeTool(volumes, {"unpack", path, tool});
    EXPECT_EQ(unpacked.exitCode, image.refused ? 1 : 0) << unpacked.err;
    EXPECT_EQ(toolUnpacked.exitCode, image.refused ? 1 : 0) << toolUnpacked.err;
    for (const std::string& volume : {server, tool}) {
      if (image.refused)
        EXPECT_FALSE(std::filesystem::exists(volumes + "/" + volume)) << volume;
      else
        EXPECT_EQ(treeOf(volumes + "/" + volume), image.volume) << volume;
    }
  }
}

}  // namespace
}  // namespace oxbel::test
