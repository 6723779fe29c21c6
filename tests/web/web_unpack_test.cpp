// The one table of disc images through the web console's layout of volumes, over HTTP: each
// upload with unpack makes the volume that oxbel -x and oxbel-volume unpack make of it
// (tests/unpack); the console packs it into the very image the tool packs, titles and cycle
// numbers kept; and a volume made new is the tool's new volume.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "tests/support/TestData.h"
#include "tests/tool/VolumeRig.h"
#include "tests/unpack/ImageTable.h"
#include "tests/web/WebProgram.h"

namespace oxbel::test {
namespace {

TEST(WebLayout, EveryImageOfTheTableIsUnpackedAndPackedAsTheToolDoes) {
  ASSERT_TRUE(dfsFolderPresent());
  const std::vector<TableImage> table = unpackTable();
  ProgramDir dir("LinkDevice tcp:127.0.0.1:0\nWebConsole 127.0.0.1:0\n");
  const std::string volumes = dir.path() + "/volumes";
  ProgramResult result = serveWithConsole(dir, [&](const Served& served) {
    Browser web(served);
    web.begin();
    for (size_t i = 0; i < table.size(); ++i) {
      const TableImage& image = table[i];
      SCOPED_TRACE(image.name);
      const std::string name = "W" + std::to_string(i);
      const std::string kind = image.name.substr(image.name.size() - 3);
      httplib::Result put = web.put("/api/images?name=" + name + "&kind=" + kind + "&unpack=1",
                                    std::string(image.bytes.begin(), image.bytes.end()));
      ASSERT_TRUE(put);
      if (image.refused) {
        EXPECT_EQ(put->status, 413) << put->body;
        EXPECT_FALSE(std::filesystem::exists(volumes + "/" + name));
        continue;
      }
      EXPECT_EQ(put->status, 201) << put->body;
      EXPECT_EQ(treeOf(volumes + "/" + name), image.volume);

      httplib::Result packed = web.get("/api/image?volume=" + name + "&kind=" + kind);
      ASSERT_TRUE(packed);
      ASSERT_EQ(packed->status, 200) << packed->body;
      const std::string toolImage = dir.path() + "/" + name + "." + kind;
      ProgramResult pack = volumeTool(volumes, {"pack", name, toolImage});
      ASSERT_EQ(pack.exitCode, 0) << pack.err;
      EXPECT_TRUE(bytesOf(packed->body) == readFile(toolImage));
    }

    httplib::Result made = web.post("/api/volumes?name=Made");
    ASSERT_TRUE(made);
    EXPECT_EQ(made->status, 201) << made->body;
    ProgramResult toolMade = volumeTool(volumes, {"new", "ToolMade"});
    ASSERT_EQ(toolMade.exitCode, 0) << toolMade.err;
    EXPECT_EQ(treeOf(volumes + "/Made"), treeOf(volumes + "/ToolMade"));
  });
  EXPECT_EQ(result.exitCode, 0) << result.err;
}

}  // namespace
}  // namespace oxbel::test
