// Exported host names that Windows, FAT and SMB shares can hold, read back exactly by import.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "tests/volume/VolumeRig.h"

namespace oxbel::test {
namespace {

namespace fs = std::filesystem;

TEST(VolumeTool, ExportedNamesAreOnesOtherSystemsHoldAndImportBackExactly) {
  TempDir dir;
  const std::string volumes = dir.path() + "/volumes";
  auto run = [&](std::vector<std::string> args) { return volumeTool(volumes, std::move(args)); };
  ASSERT_EQ(run({"new", "Src"}).exitCode, 0);
  const std::vector<std::string> names = {"$.A\\B", "$.C:D", "$.E?F",  "$.I<J",
                                          "$.K>L",  "$.M|N", "$.END.", "$.PLAIN"};
  writeFile(dir.path() + "/data", std::string("data"));
  for (const std::string& name : names)
    ASSERT_EQ(run({"put", "Src", dir.path() + "/data", name, "--load", "1900"}).exitCode, 0)
        << name;
  ProgramResult exported = run({"export", "Src", dir.path() + "/out"});
  ASSERT_EQ(exported.exitCode, 0) << exported.err;
  size_t files = 0;
  for (const auto& item : fs::directory_iterator(dir.path() + "/out")) {
    const std::string name = item.path().filename().string();
    if (name == ".opt4") continue;
    ++files;
    EXPECT_EQ(name.find_first_of("\\:*?\"<>|"), std::string::npos) << name;
    EXPECT_NE(name.back(), ' ') << name;
    // A sidecar ends in ".inf"; the name before it must not end in a dot or a space either.
    const std::string stem =
        name.size() > 4 && name.ends_with(".inf") ? name.substr(0, name.size() - 4) : name;
    EXPECT_NE(stem.back(), '.') << name;
    EXPECT_NE(stem.back(), ' ') << name;
  }
  EXPECT_EQ(files, 2 * names.size());
  ProgramResult imported = run({"import", dir.path() + "/out", "Dst"});
  ASSERT_EQ(imported.exitCode, 0) << imported.err;
  EXPECT_EQ(bootAndFiles(run({"cat", "Dst"}).out), bootAndFiles(run({"cat", "Src"}).out));
}

}  // namespace
}  // namespace oxbel::test
