// The one table of disc images through the layout of volumes, by oxbel -x and oxbel-volume:
// each front end makes the volume the image's catalogue gives, the sides going by the
// extension; the tool packs that volume into an image that unpacks to the same volume, titles
// and cycle numbers too; and a volume made new holds its drives and option files. The web
// console runs the same table in tests/web, its packed images compared with the tool's.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "tests/support/ProgramDir.h"
#include "tests/support/TestData.h"
#include "tests/tool/VolumeRig.h"
#include "tests/unpack/ImageTable.h"

namespace oxbel::test {
namespace {

namespace fs = std::filesystem;

TEST(LayoutFrontEnds, OxbelMinusXAndTheToolUnpackAndPackEveryImage) {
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
        EXPECT_FALSE(fs::exists(volumes + "/" + volume)) << volume;
      else
        EXPECT_EQ(treeOf(volumes + "/" + volume), image.volume) << volume;
    }
    if (image.refused) continue;

    // Packed into an image of the same kind and unpacked again: the same volume.
    const std::string packed = dir.path() + "/packed-" + image.name;
    ProgramResult pack = volumeTool(volumes, {"pack", tool, packed});
    ASSERT_EQ(pack.exitCode, 0) << pack.err;
    const std::string again = "R" + std::to_string(i);
    ProgramResult repacked = volumeTool(volumes, {"unpack", packed, again});
    ASSERT_EQ(repacked.exitCode, 0) << repacked.err;
    EXPECT_EQ(treeOf(volumes + "/" + again), image.volume);
  }

  // A new volume: drives 0 and 2, the default scheme, boot option 0 on every drive.
  ProgramResult made = volumeTool(volumes, {"new", "Made"});
  ASSERT_EQ(made.exitCode, 0) << made.err;
  EXPECT_EQ(treeOf(volumes + "/Made"),
            (std::map<std::string, Bytes>{{"BootOpt", Bytes(8, 0)}, {"FnTrans", Bytes{1}}}));
  EXPECT_TRUE(fs::is_directory(volumes + "/Made/0") && fs::is_directory(volumes + "/Made/2"));
}

}  // namespace
}  // namespace oxbel::test
