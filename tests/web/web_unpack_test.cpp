// The one table of disc images uploaded to the web console with unpack, over HTTP: each makes
// the volume that oxbel -x and oxbel-volume unpack make of it (tests/unpack).
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "tests/support/TestData.h"
#include "tests/tool/VolumeRig.h"
#include "tests/unpack/ImageTable.h"
#include "tests/web/WebProgram.h"

namespace oxbel::test {
namespace {

TEST(WebUnpack, EveryImageOfTheTableBecomesItsVolume) {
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
      } else {
        EXPECT_EQ(put->status, 201) << put->body;
        EXPECT_EQ(treeOf(volumes + "/" + name), image.volume);
      }
    }
  });
  EXPECT_EQ(result.exitCode, 0) << result.err;
}

}  // namespace
}  // namespace oxbel::test
