// Exported host names that Windows, FAT and SMB shares can hold, read back exactly by import.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "tests/tool/VolumeRig.h"
#include "tests/unpack/ImageTable.h"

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

// Names that one folder of Windows, macOS or FAT holds once (letter case ignored), and a name
// twice on a damaged disc: each entry is exported with its own data, under a name of its own.
TEST(VolumeTool, EveryEntryIsExportedWithItsOwnDataUnderANameOfItsOwn) {
  TempDir dir;
  const std::string volumes = dir.path() + "/volumes";
  auto run = [&](std::vector<std::string> args) { return volumeTool(volumes, std::move(args)); };
  struct Entry {
    std::string name;  // as stored after the directory '$'
    char data;
  };
  const std::vector<Entry> entries = {
      {"ABC", 'A'}, {"abc", 'a'}, {"abc~2", 'x'}, {"SAME", 'S'}, {"SAME", 's'}};
  Bytes image(80 * 2560, 0);
  image[256 + 6] = 0x03;  // 800 sectors
  image[256 + 7] = 0x20;
  uint32_t start = 2;
  for (const Entry& e : entries) {
    addEntry(image.data(), e.name, '$', 0x1900, 0x8023, 10, start);
    std::fill_n(image.begin() + start * 256, 10, e.data);
    ++start;
  }
  const std::string path = dir.path() + "/twice.ssd";
  writeFile(path, image);

  // get finds the name in its own letter case first.
  for (const char* name : {"$.ABC", "$.abc"}) {
    ProgramResult got = run({"get", path, name, "-"});
    EXPECT_EQ(got.exitCode, 0) << got.err;
    EXPECT_EQ(got.out, std::string(10, name[2])) << name;
  }

  ProgramResult exported = run({"export", path, dir.path() + "/out"});
  EXPECT_EQ(exported.exitCode, 0) << exported.err;
  std::set<std::string> folded;
  std::multiset<std::string> data;
  for (const auto& item : fs::directory_iterator(dir.path() + "/out")) {
    const std::string name = item.path().filename().string();
    std::string lower = name;
    for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    EXPECT_TRUE(folded.insert(lower).second) << name;
    if (name == ".opt4" || name.ends_with(".inf")) continue;
    // Each data file beside the sidecar that names its entry.
    const Bytes bytes = readFile(item.path().string());
    const Bytes sidecar = readFile(item.path().string() + ".inf");
    const std::string line(sidecar.begin(), sidecar.end());
    data.insert(line.substr(0, line.find(' ')) + " " + std::string(bytes.begin(), bytes.end()));
  }
  std::multiset<std::string> expected;
  for (const Entry& e : entries) {
    expected.insert("$." + e.name + " " + std::string(10, e.data));
  }
  EXPECT_EQ(data, expected);
}

TEST(VolumeTool, SidecarsQuoteOnlyNamesThatABlankOrAQuoteWouldSplit) {
  TempDir dir;
  const std::string volumes = dir.path() + "/volumes";
  auto run = [&](std::vector<std::string> args) { return volumeTool(volumes, std::move(args)); };
  const std::string image = dir.path() + "/names.ssd";
  ASSERT_EQ(run({"new", image}).exitCode, 0);
  writeFile(dir.path() + "/data", std::string("data"));
  for (const char* name : {"$.PCT%", "$.A%41", "$.QUOTED"})
    ASSERT_EQ(run({"put", image, dir.path() + "/data", name}).exitCode, 0) << name;
  // A quote in a name, which only another program writes into a catalogue.
  Bytes bytes = readFile(image);
  bool patched = false;
  for (size_t entry = 8; entry < 256; entry += 8)
    if (std::string(bytes.begin() + entry, bytes.begin() + entry + 7) == "QUOTED ") {
      std::copy_n("Q\"%T   ", 7, bytes.begin() + entry);
      patched = true;
    }
  ASSERT_TRUE(patched);
  writeFile(image, bytes);
  ProgramResult exported = run({"export", image, dir.path() + "/out"});
  ASSERT_EQ(exported.exitCode, 0) << exported.err;
  auto sidecar = [&](const std::string& host) {
    const Bytes line = readFile(dir.path() + "/out/" + host + ".inf");
    const std::string text(line.begin(), line.end());
    return text.substr(0, text.find(' ', text[0] == '"' ? text.find('"', 1) : 0));
  };
  EXPECT_EQ(sidecar("$.PCT%"), "$.PCT%");
  EXPECT_EQ(sidecar("$.A%41"), "$.A%41");
  EXPECT_EQ(sidecar("$.Q#22%T"), "\"$.Q%22%25T\"");
  // Import reads the plain names back as they are.
  ProgramResult imported = run({"import", dir.path() + "/out", "Back"});
  EXPECT_EQ(imported.exitCode, 0) << imported.err;
  const std::string listing = bootAndFiles(run({"cat", "Back"}).out);
  EXPECT_NE(listing.find("$.PCT% "), std::string::npos) << listing;
  EXPECT_NE(listing.find("$.A%41 "), std::string::npos) << listing;
}

}  // namespace
}  // namespace oxbel::test
