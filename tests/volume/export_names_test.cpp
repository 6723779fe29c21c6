// Exported host names that Windows, FAT and SMB shares can hold, read back exactly by import.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "tests/volume/VolumeRig.h"

namespace oxbel::test {
namespace {

namespace fs = std::filesystem;

// Both tests store files under awkward Acorn names, export them to a host folder, check what was
// written there, and import that folder into a new volume. The first looks at the host file names
// and compares the catalogues of source and copy; the second looks at the name field of the
// sidecars. The order put, export, import is fixed, as each step reads what the one before it
// wrote.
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
    // This file carries the boot option and belongs to no stored name, so it is left out of the
    // count.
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
  // Each name gives a data file and a sidecar, 16 for the eight names; a smaller count would mean
  // that two names had collided.
  EXPECT_EQ(files, 2 * names.size());
  ProgramResult imported = run({"import", dir.path() + "/out", "Dst"});
  ASSERT_EQ(imported.exitCode, 0) << imported.err;
  EXPECT_EQ(bootAndFiles(run({"cat", "Dst"}).out), bootAndFiles(run({"cat", "Src"}).out));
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
  // The first catalogue sector holds the title's start in 8 bytes, then 8-byte entries: seven name
  // characters padded with blanks, then the directory.
  for (size_t entry = 8; entry < 256; entry += 8)
    if (std::string(bytes.begin() + entry, bytes.begin() + entry + 7) == "QUOTED ") {
      // Exactly seven characters are replaced, so the directory byte after them stays.
      std::copy_n("Q\"%T   ", 7, bytes.begin() + entry);
      patched = true;
    }
  // Without a match the image would hold no quoted name, and the checks below would miss their
  // subject.
  ASSERT_TRUE(patched);
  writeFile(image, bytes);
  ProgramResult exported = run({"export", image, dir.path() + "/out"});
  ASSERT_EQ(exported.exitCode, 0) << exported.err;
  // Returns the name field with any quotes. For a quoted field the search for the blank starts at
  // the closing quote.
  auto sidecar = [&](const std::string& host) {
    const Bytes line = readFile(dir.path() + "/out/" + host + ".inf");
    const std::string text(line.begin(), line.end());
    return text.substr(0, text.find(' ', text[0] == '"' ? text.find('"', 1) : 0));
  };
  EXPECT_EQ(sidecar("$.PCT%"), "$.PCT%");
  EXPECT_EQ(sidecar("$.A%41"), "$.A%41");
  // The host name writes the quote as #22. Inside a quoted field a percent sign is itself coded,
  // as %25, while the unquoted names above keep theirs bare.
  EXPECT_EQ(sidecar("$.Q#22%T"), "\"$.Q%22%25T\"");
  // Import reads the plain names back as they are.
  ProgramResult imported = run({"import", dir.path() + "/out", "Back"});
  EXPECT_EQ(imported.exitCode, 0) << imported.err;
  const std::string listing = bootAndFiles(run({"cat", "Back"}).out);
  EXPECT_NE(listing.find("$.PCT% "), std::string::npos) << listing;
  // Decoding %41 here would wrongly turn the name into $.AA.
  EXPECT_NE(listing.find("$.A%41 "), std::string::npos) << listing;
}

}  // namespace
}  // namespace oxbel::test
