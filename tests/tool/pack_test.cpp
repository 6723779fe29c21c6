// Packing volumes into DFS images: the catalogue byte by byte, every refusal, and the real
// images of other people's tools unpacked, packed and unpacked again.
#include <gtest/gtest.h>

#include "dfs/DfsCatalogue.h"
#include "tests/support/TestData.h"
#include "tests/tool/VolumeRig.h"

namespace oxbel::test {
namespace {

namespace fs = std::filesystem;

// Packs directory volumes into disc images and checks the result at fixed byte offsets, through
// the catalogue reader, or by unpacking it again. A PackRig holds one temporary directory for the
// volumes and the host files; its put makes a file of predictable bytes and stores it through the
// tool. Where the tool itself would not make the content wanted, tests write straight into the
// volume's drive folders. Refusals are checked together with what they must leave alone: an image
// or a volume that was there before, and the absence of a new one.
struct PackRig {
  TempDir dir;
  std::string volumes = dir.path() + "/volumes";
  ProgramResult run(std::vector<std::string> args) { return volumeTool(volumes, std::move(args)); }
  std::string path(const std::string& name) const { return dir.path() + "/" + name; }
  // Stores a file of length bytes, each its offset's low byte plus seed.
  void put(const std::string& place, const std::string& name, size_t length,
           std::vector<std::string> options = {}, uint8_t seed = 0) {
    // The pattern repeats every 256 bytes, so a test can work out the byte expected at an offset,
    // and different seeds tell two files apart.
    Bytes data(length);
    for (size_t i = 0; i < length; ++i) data[i] = static_cast<uint8_t>(i + seed);
    writeFile(path("data"), data);
    std::vector<std::string> args = {"put", place, path("data"), name};
    args.insert(args.end(), options.begin(), options.end());
    ProgramResult result = run(args);
    // A failing ASSERT leaves only this function; the failure is recorded, but the calling test
    // goes on.
    ASSERT_EQ(result.exitCode, 0) << result.err;
  }
};

TEST(Pack, SmallVolumeGivesTheCatalogueDfsWrites) {
  PackRig rig;
  ASSERT_EQ(rig.run({"new", "Small"}).exitCode, 0);
  rig.put("Small", "$.B", 10, {"--load", "1900", "--exec", "8023"}, 7);
  rig.put("Small", "A", 300, {"--load", "FFFF0E00", "--exec", "FFFF8023", "--locked"}, 1);
  rig.put("Small", "$.Z", 0);
  // Written directly into the volume. The first byte, 3, is drive 0's boot option and comes back
  // as the upper 3 of the header byte 0x33 below.
  writeFile(rig.volumes + "/Small/BootOpt", Bytes{3, 0, 1, 0, 0, 0, 0, 0});
  ProgramResult packed =
      rig.run({"pack", "Small", rig.path("small.ssd"), "--title", "HELLO WORLD!"});
  ASSERT_EQ(packed.exitCode, 0) << packed.err;
  Bytes image = readFile(rig.path("small.ssd"));
  // 80 tracks of 10 sectors of 256 bytes; the image has its full size however little the volume
  // holds.
  ASSERT_EQ(image.size(), 204800u);

  Bytes expected(512, 0);
  const char title[] = "HELLO WORLD!";
  // The title is split: 8 characters at the start of sector 0 and the other 4 at the start of
  // sector 1.
  std::copy(title, title + 8, expected.begin());
  std::copy(title + 8, title + 12, expected.begin() + 256);
  // Catalogue order: descending start sector, so Z (5), B (4), A (2).
  const char names[] = "Z      $B      $A      ";
  std::copy(names, names + 23, expected.begin() + 8);
  // The 23 bytes copied end just before the directory letter of the third entry, A. Its top bit is
  // the lock.
  expected[8 + 23] = '$' | 0x80;
  // The file count is stored times 8. The 800 sectors are 0x320: the low byte is 0x20, and the 3
  // above it shares the byte 0x33 with the boot option.
  const uint8_t header[] = {0, 3 * 8, 0x33, 0x20};
  std::copy(header, header + 4, expected.begin() + 256 + 4);
  // An entry is load, execution address and length, low byte first, then a byte of high bits and
  // the start sector. A's 300 bytes are 0x012C, stored as 2C 01, and fill two sectors from 2, so B
  // starts at 4 and Z at 5. In 0xCC bits 2-3 belong to the load and bits 6-7 to the execution
  // address.
  const uint8_t entries[] = {
      0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x05,  // Z: empty, where the next file would go
      0x00, 0x19, 0x23, 0x80, 0x0A, 0x00, 0x00, 0x04,  // B
      0x00, 0x0E, 0x23, 0x80, 0x2C, 0x01, 0xCC, 0x02,  // A: both addresses with bits 16-17 set
  };
  std::copy(std::begin(entries), std::end(entries), expected.begin() + 256 + 8);
  EXPECT_EQ(Bytes(image.begin(), image.begin() + 512), expected);
  // A's data from sector 2, B's from sector 4, nothing after.
  for (size_t i = 0; i < 300; ++i) ASSERT_EQ(image[512 + i], static_cast<uint8_t>(i + 1));
  for (size_t i = 0; i < 10; ++i) ASSERT_EQ(image[1024 + i], static_cast<uint8_t>(i + 7));
  // B's 10 bytes start at 4 * 256 = 1024, so from 1034 on the image must be zero.
  EXPECT_TRUE(std::all_of(image.begin() + 1034, image.end(), [](uint8_t b) { return b == 0; }));

  // The same volume always packs to the same bytes; the default title is the volume's name.
  ASSERT_EQ(rig.run({"pack", "Small", rig.path("again.ssd")}).exitCode, 0);
  Bytes again = readFile(rig.path("again.ssd"));
  EXPECT_EQ(dfs::readCatalogue(again.data()).title, "Small");
  // The title takes bytes 0 to 7 and 256 to 259. The two comparisons leave those out, since the
  // titles differ, and cover everything else.
  EXPECT_TRUE(std::equal(image.begin() + 8, image.begin() + 256, again.begin() + 8));
  EXPECT_TRUE(std::equal(image.begin() + 260, image.end(), again.begin() + 260));
}

TEST(Pack, DoubleSidedInterleavesTracksAndNotesWhatAnSsdLeavesOut) {
  PackRig rig;
  ASSERT_EQ(rig.run({"new", "Two"}).exitCode, 0);
  rig.put("Two", "$.SIDE0", 5000, {}, 1);
  rig.put("Two:2", "$.SIDE2", 3000, {}, 2);
  ASSERT_EQ(rig.run({"pack", "Two", rig.path("two.dsd")}).exitCode, 0);
  Bytes image = readFile(rig.path("two.dsd"));
  // Two sides of 204800 bytes, at full size whatever the files take up.
  ASSERT_EQ(image.size(), 409600u);
  // Side 2's catalogue is track 0 of side 1, ten sectors in; its file starts at sector 2.
  EXPECT_EQ(dfs::readCatalogue(image.data() + 2560).files.at(0).acornName, "$.SIDE2");
  // Side 2's track 0 starts at 2560, its sector 2 is 512 further on, and byte 3 of the file is 3
  // plus the seed 2. In the check after it, sector 10 is 8 sectors into a file that starts at
  // sector 2: offset 2048 has the low byte 0, and the seed 1 is added.
  EXPECT_EQ(image[2560 + 512 + 3], static_cast<uint8_t>(3 + 2));
  // Side 0's sector 10 (its track 1) lies after both sides' track 0.
  EXPECT_EQ(image[5120], static_cast<uint8_t>((8 * 256) + 1));

  // What does not go into a single-sided image is no error: the status is 0, and the output names
  // the file left out.
  ProgramResult ssd = rig.run({"pack", "Two", rig.path("one.ssd")});
  EXPECT_EQ(ssd.exitCode, 0);
  EXPECT_NE(ssd.out.find("$.SIDE2"), std::string::npos) << ssd.out;
}

TEST(Pack, RefusesWhatDfsCannotHoldAndWritesNothing) {
  struct Case {
    const char* what;
    std::vector<std::pair<std::string, size_t>> files;  // host names in drive 0, lengths
    const char* named;
  };
  std::vector<std::pair<std::string, size_t>> many;
  for (int i = 0; i < 32; ++i) many.push_back({"_doF" + std::to_string(i), 1});
  // In these host names _do stands for the directory $ and _sp for a space. For the size, 60000
  // bytes take 235 sectors, so A, B and C fill 705 of the 798 that two catalogue sectors leave of
  // 800. D needs 118 more, which is why the message must name D.
  const Case cases[] = {
      {"name over seven characters", {{"_doEIGHTCHR", 1}}, "$.EIGHTCHR"},
      {"more than 31 files", many, "is file 32 of 32; a side holds 31"},
      {"more data than a side holds",
       {{"_doA", 60000}, {"_doB", 60000}, {"_doC", 60000}, {"_doD", 30000}},
       "$.D"},
      {"name byte outside 33 to 126", {{"_doA_spB", 1}}, "$.A B"},
      {"directory outside 33 to 126", {{"_spX", 1}}, " .X"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    PackRig rig;
    ASSERT_EQ(rig.run({"new", "V"}).exitCode, 0);
    // Written straight into drive 0's folder, so the names reach pack without going through put.
    for (const auto& [name, length] : c.files)
      writeFile(rig.volumes + "/V/0/" + name, Bytes(length, 1));
    writeFile(rig.path("old.ssd"), std::string("old"));
    // With --force the old image is no reason to refuse, so the failure comes from the volume's
    // content.
    ProgramResult result = rig.run({"pack", "V", rig.path("old.ssd"), "--force"});
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_NE(result.err.find(c.named), std::string::npos) << result.err;
    // One line end means one message, even when several files are concerned.
    EXPECT_EQ(std::count(result.err.begin(), result.err.end(), '\n'), 1) << result.err;
    EXPECT_EQ(readFile(rig.path("old.ssd")), bytesOf("old"));
    EXPECT_EQ(rig.run({"pack", "V", rig.path("new.dsd")}).exitCode, 1);
    EXPECT_FALSE(fs::exists(rig.path("new.dsd")));
  }
}

TEST(Pack, NotesAddressesTheDiscCannotKeepAndNamesItCannotTellApart) {
  PackRig rig;
  ASSERT_EQ(rig.run({"new", "V"}).exitCode, 0);
  writeFile(rig.volumes + "/V/0/_doRAW", Bytes(4, 1));  // no sidecar: DEADDEAD
  // Needs a host file system that tells letter case apart; otherwise this would write over the
  // file above.
  writeFile(rig.volumes + "/V/0/_doraw", Bytes(4, 1));
  ProgramResult result = rig.run({"pack", "V", rig.path("v.ssd")});
  EXPECT_EQ(result.exitCode, 0) << result.err;
  // The disc keeps 18 bits of an address: DEADDEAD & 3FFFF is 1DEAD.
  EXPECT_NE(result.out.find("'$.RAW': address DEADDEAD is kept as 0001DEAD"), std::string::npos)
      << result.out;
  EXPECT_NE(result.out.find("'$.RAW' and '$.raw' differ only in letter case"), std::string::npos)
      << result.out;
}

TEST(Pack, RealImagesSurviveUnpackPackUnpack) {
  ASSERT_TRUE(dfsFolderPresent());
  const std::string& dfsDir = kDfsDir;
  int images = 0;
  for (const auto& item : fs::directory_iterator(dfsDir)) {
    const std::string name = item.path().filename().string();
    const std::string ext = item.path().extension().string();
    if (ext != ".ssd" && ext != ".dsd") continue;
    SCOPED_TRACE(name);
    ++images;
    PackRig rig;
    ProgramResult first = rig.run({"unpack", item.path().string(), "First"});
    ASSERT_EQ(first.exitCode, 0) << first.err;
    // The extension decides the sides, whatever the size.
    const bool doubleSided = ext == ".dsd";
    const std::string packed = rig.path(doubleSided ? "packed.dsd" : "packed.ssd");
    ProgramResult pack = rig.run({"pack", "First", packed});
    ASSERT_EQ(pack.exitCode, 0) << pack.err;
    ProgramResult second = rig.run({"unpack", packed, "Second"});
    ASSERT_EQ(second.exitCode, 0) << second.err;
    // Files, data, sidecars (addresses and locks), BootOpt, FnTrans and Titles alike.
    EXPECT_EQ(treeOf(rig.volumes + "/Second"), treeOf(rig.volumes + "/First"));
  }
  // Without a minimum the test would pass on a folder in which no image was found.
  EXPECT_GE(images, 10);
}

TEST(Pack, UnpackFailsWithStatusOneWhenTheUnpackerReportsAProblem) {
  PackRig rig;
  ProgramResult missing = rig.run({"unpack", rig.path("none.ssd"), "V"});
  EXPECT_EQ(missing.exitCode, 1);
  EXPECT_NE(missing.err.find("none.ssd"), std::string::npos) << missing.err;
  // 100 bytes are less than the 512 of a catalogue.
  writeFile(rig.path("short.ssd"), Bytes(100, 0));
  EXPECT_EQ(rig.run({"unpack", rig.path("short.ssd"), "V"}).exitCode, 1);
}

TEST(Pack, ReplacesAnImageOnlyWhenForced) {
  PackRig rig;
  ASSERT_EQ(rig.run({"new", "V"}).exitCode, 0);
  rig.put("V", "$.A", 10);
  writeFile(rig.path("old.ssd"), std::string("old"));
  ProgramResult refused = rig.run({"pack", "V", rig.path("old.ssd")});
  EXPECT_EQ(refused.exitCode, 1);
  EXPECT_EQ(refused.err, "oxbel-volume: the image '" + rig.path("old.ssd") +
                             "' exists; give --force to replace it\n");
  EXPECT_EQ(readFile(rig.path("old.ssd")), bytesOf("old"));
  ASSERT_EQ(rig.run({"pack", "V", rig.path("old.ssd"), "--force"}).exitCode, 0);
  // The three bytes of the old file have given way to a complete 80-track side.
  EXPECT_EQ(fs::file_size(rig.path("old.ssd")), 204800u);
}

TEST(Pack, UnpackOntoAVolumeThatExistsOnlyWhenForced) {
  PackRig rig;
  ASSERT_EQ(rig.run({"new", "Src"}).exitCode, 0);
  rig.put("Src", "$.NEW", 10);
  ASSERT_EQ(rig.run({"pack", "Src", rig.path("src.ssd")}).exitCode, 0);
  // Drives 0, 2 and 3 are created, so the test can tell those that unpacking empties from one that
  // it leaves alone.
  ASSERT_EQ(rig.run({"new", "V", "023"}).exitCode, 0);
  rig.put("V", "$.OLD0", 1);
  rig.put("V:2", "$.OLD2", 2);
  rig.put("V:3", "$.OLD3", 3);
  const auto before = treeOf(rig.volumes + "/V");
  // Both spellings mean the same volume, so v must be refused like V and no second directory may
  // appear.
  for (const char* name : {"V", "v"}) {
    SCOPED_TRACE(name);
    ProgramResult refused = rig.run({"unpack", rig.path("src.ssd"), name});
    EXPECT_EQ(refused.exitCode, 1);
    // The message names drive 2 as well, although the source is single-sided: unpacking replaces
    // both drives, as the forced run below shows.
    EXPECT_NE(refused.err.find("empties its drives 0 and 2"), std::string::npos) << refused.err;
    EXPECT_NE(refused.err.find("--force"), std::string::npos) << refused.err;
    EXPECT_EQ(std::count(refused.err.begin(), refused.err.end(), '\n'), 1) << refused.err;
    EXPECT_EQ(treeOf(rig.volumes + "/V"), before);
  }
  EXPECT_FALSE(fs::exists(rig.volumes + "/v"));

  // Forced, the case the server serves is the one unpacked into; drive 3 stays.
  ProgramResult forced = rig.run({"unpack", rig.path("src.ssd"), "v", "--force"});
  ASSERT_EQ(forced.exitCode, 0) << forced.err;
  EXPECT_FALSE(fs::exists(rig.volumes + "/v"));
  EXPECT_EQ(namesIn(rig.volumes + "/V/0"), (std::set<std::string>{"_doNEW", "_doNEW.lea"}));
  // Nothing was unpacked into drive 2, yet its old file is gone.
  EXPECT_TRUE(namesIn(rig.volumes + "/V/2").empty());
  EXPECT_TRUE(fs::exists(rig.volumes + "/V/3/_doOLD3"));

  // An image volume of the name stays the one served: no directory is made beside it.
  writeFile(rig.volumes + "/Disc.ssd", readFile(rig.path("src.ssd")));
  // Neither another letter case nor --force gets past an image volume of that name.
  for (std::vector<std::string> args :
       {std::vector<std::string>{"unpack", rig.path("src.ssd"), "disc"},
        {"unpack", rig.path("src.ssd"), "Disc", "--force"}}) {
    ProgramResult refused = rig.run(args);
    EXPECT_EQ(refused.exitCode, 1);
    EXPECT_NE(refused.err.find("exists as the image 'Disc.ssd'"), std::string::npos) << refused.err;
  }
  // The complete set of names shows that neither attempt left a directory behind.
  EXPECT_EQ(namesIn(rig.volumes), (std::set<std::string>{"Disc.ssd", "Src", "V"}));
}

}  // namespace
}  // namespace oxbel::test
