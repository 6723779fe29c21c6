// The volume tool on every kind of place: each command on a directory volume, a single-sided
// image and the second side of a double-sided one, through the program's own entry point;
// imports that take all of their files or none, volume folders of drive folders and folder
// trees, new images, compaction, and titles kept from unpacking to packing.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "tests/support/TestData.h"
#include "tests/tool/VolumeRig.h"
#include "tests/volumes/ImageRig.h"

namespace oxbel::test {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

// Gives a test its own temporary folder and runs the tool on it. Tests make input files below the
// folder with path and file, pass them to run, and check the result through cat, which reads the
// state back with a separate run of the tool, so a check sees what reached the disc. Each run uses
// the same volumes folder, so later commands work on what earlier ones left.
struct Tool {
  TempDir dir;
  // Built from dir.path(), so dir has to stay declared above it: members are initialised in the
  // order of their declaration.
  std::string volumes = dir.path() + "/volumes";
  ProgramResult run(std::vector<std::string> args) { return volumeTool(volumes, std::move(args)); }
  std::string path(const std::string& name) const { return dir.path() + "/" + name; }
  // The listing of place as JSON; every drive, or the one the place names.
  json cat(const std::string& place) {
    // Standard error is kept apart from standard output, so a message cannot spoil the JSON. The
    // exit code is checked with EXPECT because ASSERT cannot be used in a function that returns a
    // value; if the output is not JSON, parse throws and the test fails there.
    ProgramResult listed = run({"cat", place, "--json"});
    EXPECT_EQ(listed.exitCode, 0) << listed.err;
    return json::parse(listed.out);
  }
  // A file of data at name, made here.
  std::string file(const std::string& name, const std::string& data) {
    writeFile(path(name), data);
    return path(name);
  }
  // The names of the files of the one drive the listing shows.
  static std::vector<std::string> names(const json& listing) {
    // Only the first entry of drives is read, so a place with several drives has to be narrowed to
    // one, as in "V:2", to see the files of the others. The listing must have at least one drive,
    // since indexing a const json array past its end is undefined.
    std::vector<std::string> found;
    for (const json& file : listing["drives"][0]["files"])
      found.push_back(file["name"].get<std::string>());
    return found;
  }
};

// The expectations branch on these values: image() separates the first from the other two, and
// kSecondSide alone expects drive 2 and a ":2" at the end of the place.
enum class Kind { kDirectory, kSingleSided, kSecondSide };

// Gives each parameter the last part of its test name, such as
// Places/EveryKind.CatListsTheDriveAsText/SsdImage. GoogleTest accepts only letters, digits and
// underscores there, and the names must differ from one another.
std::string kindName(const ::testing::TestParamInfo<Kind>& info) {
  switch (info.param) {
    case Kind::kDirectory:
      return "DirectoryVolume";
    case Kind::kSingleSided:
      return "SsdImage";
    case Kind::kSecondSide:
      return "SecondSideOfADsd";
  }
  return "";
}

// Runs each TEST_P once for each Kind on a new empty place, so that one body states what all kinds
// share and image() picks out what differs. GoogleTest builds a new fixture for each test, so no
// test sees another's files. A place is "disc:0" for a directory volume, the path of disc.ssd, or
// the path of disc.dsd followed by ":2".
class EveryKind : public ::testing::TestWithParam<Kind> {
 protected:
  void SetUp() override { place = make("disc"); }

  bool image() const { return GetParam() != Kind::kDirectory; }

  // A new empty place of this kind named name: a volume, or an image by its path.
  std::string make(const std::string& name) {
    std::string made;
    if (GetParam() == Kind::kDirectory) {
      EXPECT_EQ(tool.run({"new", name}).exitCode, 0);
      made = name + ":0";
    } else {
      // The suffix ":2" is left out here because new makes the whole image file; it is added to
      // the returned place, so that later commands work on the second side alone.
      const std::string image =
          tool.path(name + (GetParam() == Kind::kSecondSide ? ".dsd" : ".ssd"));
      EXPECT_EQ(tool.run({"new", image}).exitCode, 0);
      made = GetParam() == Kind::kSecondSide ? image + ":2" : image;
    }
    return made;
  }

  // The bytes of the place's image file; none for a directory volume.
  Bytes imageBytes() const {
    if (!image()) return {};
    // Cuts the two characters ":2" off a second side's place to get the file's path. The bytes are
    // those of the whole file, so a comparison also notices a change to the first side.
    return readFile(GetParam() == Kind::kSecondSide ? place.substr(0, place.size() - 2) : place);
  }

  // Stores data through a host file named after the DFS file, such as data-$.A, with the options
  // after the positional arguments. The ASSERT leaves only this helper: the test that called it
  // goes on, with the failure recorded.
  void put(const std::string& name, const std::string& data,
           std::vector<std::string> options = {}) {
    std::vector<std::string> args = {"put", place, tool.file("data-" + name, data), name};
    args.insert(args.end(), options.begin(), options.end());
    ProgramResult stored = tool.run(args);
    ASSERT_EQ(stored.exitCode, 0) << stored.err;
  }

  // The data the tool gets of name.
  Bytes get(const std::string& name) {
    // Each call writes to the same host file "got", so the bytes are read back before another call
    // can replace them.
    ProgramResult got = tool.run({"get", place, name, tool.path("got")});
    EXPECT_EQ(got.exitCode, 0) << got.err;
    return readFile(tool.path("got"));
  }

  Tool tool;
  std::string place;
};

TEST_P(EveryKind, EveryEditOfOneFileAndOfTheDrive) {
  // The addresses are given as hexadecimal without a prefix: 1900 has to come back as 0x1900. B is
  // given without a directory and has to be listed as $.B.
  put("$.A", std::string(300, 'a'), {"--load", "1900", "--exec", "8023"});
  put("B", "bee", {"--locked"});
  json listing = tool.cat(place);
  ASSERT_EQ(listing["drives"].size(), 1u);
  json drive = listing["drives"][0];
  EXPECT_EQ(drive["drive"], GetParam() == Kind::kSecondSide ? 2 : 0);
  EXPECT_EQ(listing["kind"], image() ? "image" : "directory");
  EXPECT_EQ(Tool::names(listing), (std::vector<std::string>{"$.A", "$.B"}));
  EXPECT_EQ(drive["files"][0]["load"], 0x1900);
  EXPECT_EQ(drive["files"][0]["exec"], 0x8023);
  EXPECT_EQ(drive["files"][0]["length"], 300);
  EXPECT_EQ(drive["files"][1]["locked"], true);
  // Only an image has start sectors; a directory volume's listing must leave the field out
  // altogether.
  EXPECT_EQ(drive["files"][0].contains("startSector"), image());
  // The catalogue's two sectors, two of $.A and one of $.B.
  EXPECT_EQ(drive["sectors"], 800);
  EXPECT_EQ(drive["sectorsUsed"], 5);
  EXPECT_EQ(drive["sectorsFree"], 795);
  EXPECT_EQ(get("A"), Bytes(300, 'a'));

  // The refused commands come between the ones that succeed, so that the cycle count further down
  // also shows that a refusal writes nothing.
  ProgramResult refused = tool.run({"delete", place, "B"});
  EXPECT_EQ(refused.exitCode, 1);
  EXPECT_NE(refused.err.find("'$.B' on " + place + " is locked; give --force to delete it"),
            std::string::npos)
      << refused.err;
  EXPECT_EQ(tool.run({"rename", place, "A", "B"}).exitCode, 1);  // $.B exists
  ASSERT_EQ(tool.run({"rename", place, "A", "C"}).exitCode, 0);
  ASSERT_EQ(tool.run({"access", place, "C", "L"}).exitCode, 0);
  // Access without letters takes the lock off, which is why the delete after it needs no --force.
  ASSERT_EQ(tool.run({"access", place, "B"}).exitCode, 0);
  ASSERT_EQ(tool.run({"delete", place, "B"}).exitCode, 0);
  ProgramResult missing = tool.run({"delete", place, "B"});
  EXPECT_EQ(missing.exitCode, 1);
  EXPECT_EQ(missing.err, "oxbel-volume: file '$.B' not found on " + place + "\n");
  ASSERT_EQ(tool.run({"title", place, "MY DISC"}).exitCode, 0);
  ASSERT_EQ(tool.run({"boot", place, "2"}).exitCode, 0);

  drive = tool.cat(place)["drives"][0];
  EXPECT_EQ(drive["title"], "MY DISC");
  EXPECT_EQ(drive["bootOption"], 2);
  EXPECT_EQ(drive["bootOptionName"], "Run");
  ASSERT_EQ(drive["files"].size(), 1u);
  // The rename has to carry the load address and the data along. The lock was set under the new
  // name, and the sectors used fall from 5 to 4 as $.B's single sector is freed.
  EXPECT_EQ(drive["files"][0]["name"], "$.C");
  EXPECT_EQ(drive["files"][0]["locked"], true);
  EXPECT_EQ(drive["files"][0]["load"], 0x1900);
  EXPECT_EQ(drive["sectorsUsed"], 4);
  EXPECT_EQ(get("C"), Bytes(300, 'a'));
  // An image's catalogue counts its writes: each of the eight commands that changed it moved
  // the cycle on once (BCD), from 00 for the new image.
  if (image()) {
    // The eight are two puts, one rename, two accesses, one delete, one title and one boot. The
    // two refused deletes and the refused rename do not count; if one of them wrote the catalogue,
    // this would read 09 or more.
    EXPECT_EQ(drive["cycle"], "08");
  }

  // Refusals that are usage errors.
  for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
           {"boot", place, "4"}, {"access", place, "C", "W"}, {"title", place}})
    EXPECT_EQ(tool.run(args).exitCode, 2) << args[0];
  ProgramResult longTitle = tool.run({"title", place, "THIRTEEN CHAR"});
  EXPECT_EQ(longTitle.exitCode, 1);
  EXPECT_NE(longTitle.err.find("12 characters at most"), std::string::npos) << longTitle.err;
}

TEST_P(EveryKind, CatListsTheDriveAsText) {
  // The data is nine bytes, five of CHAIN, three of "X" in its quotes and the carriage return,
  // hence the length 000009 and one sector beside the catalogue's two.
  put("!BOOT", "CHAIN\"X\"\r", {"--locked"});
  ASSERT_EQ(tool.run({"boot", place, "3"}).exitCode, 0);
  ProgramResult listed = tool.run({"cat", place});
  ASSERT_EQ(listed.exitCode, 0) << listed.err;
  // The heading names the volume without its drive, so ":0" or ":2" is cut off; a single-sided
  // image's place has no such ending and is used whole.
  const std::string volume = place.substr(
      0, image() && GetParam() == Kind::kSingleSided ? place.size() : place.size() - 2);
  const std::string drive = GetParam() == Kind::kSecondSide ? "2" : "0";
  // The whole text is compared, spacing included. The image has cycle 02 from the put and the boot
  // command, and its file starts at sector 002, the first after the catalogue; a directory volume
  // shows cycle 00 and no start sector.
  EXPECT_EQ(listed.out, "Drive " + drive + " of " + volume + "\n" +
                            (image() ? "Title '', cycle 02\n" : "Title '', cycle 00\n") +
                            "Boot option 3 (Exec)\n"
                            "Sectors 800: 3 used, 797 free\n"
                            "$.!BOOT     L 00000000 00000000 000009" +
                            (image() ? " 002" : "") + "\n");
}

TEST_P(EveryKind, ExportThenImportIntoANewPlaceGivesEveryFileBack) {
  // The three files cover what a copy could lose: the high half of the addresses, a directory
  // other than $ together with a lock, and a file with no data.
  put("$.CODE", std::string(1000, 'c'), {"--load", "FFFF1900", "--exec", "FFFF8023"});
  put("W.TEXT", "words", {"--locked"});
  put("$.EMPTY", "");
  ASSERT_EQ(tool.run({"boot", place, "1"}).exitCode, 0);
  ProgramResult exported = tool.run({"export", place, tool.path("out")});
  ASSERT_EQ(exported.exitCode, 0) << exported.err;
  EXPECT_EQ(readFile(tool.path("out/W.TEXT")), bytesOf("words"));

  // Into an image that does not exist yet, which the import makes.
  const std::string copy = GetParam() == Kind::kDirectory ? "copy:0" : tool.path("copy.ssd");
  ProgramResult imported = tool.run({"import", tool.path("out"), copy});
  ASSERT_EQ(imported.exitCode, 0) << imported.err;
  EXPECT_NE(imported.out.find("Imported 3 files into " + copy), std::string::npos) << imported.out;
  json from = tool.cat(place)["drives"][0];
  json to = tool.cat(copy)["drives"][0];
  EXPECT_EQ(to["bootOption"], 1);
  // Has to stop the test when the count is wrong, as the loop below indexes three entries. The
  // files are compared by position, so both listings must also give them in the same order.
  ASSERT_EQ(to["files"].size(), 3u);
  for (size_t i = 0; i < 3; ++i)
    for (const char* field : {"name", "locked", "load", "exec", "length"})
      EXPECT_EQ(to["files"][i][field], from["files"][i][field]) << i << field;
}

TEST_P(EveryKind, AnImportThatCannotTakeEveryFileWritesNone) {
  put("LOCKED", "old", {"--locked"});
  const Bytes before = imageBytes();
  const std::string in = tool.path("in");
  // A and B could be imported by themselves; only LOCKED stands in the way. That shows the refusal
  // covers the whole import and not just the file that caused it.
  for (const char* name : {"A", "B", "LOCKED"}) {
    writeFile(in + "/" + name, std::string("new ") + name);
    writeFile(in + "/" + name + ".inf", std::string("$.") + name + " 1900 1900");
  }
  ProgramResult refused = tool.run({"import", in, place});
  EXPECT_EQ(refused.exitCode, 1);
  EXPECT_NE(refused.err.find("'" + in + "/LOCKED' as '$.LOCKED' on " + place +
                             ": '$.LOCKED' is locked; give --force to replace it"),
            std::string::npos)
      << refused.err;
  EXPECT_NE(refused.err.find("nothing imported into " + place + ": 1 file of 3"), std::string::npos)
      << refused.err;
  EXPECT_EQ(Tool::names(tool.cat(place)), std::vector<std::string>{"$.LOCKED"});
  // For a directory volume both values are empty, so there the list of names above is what shows
  // that nothing was written.
  EXPECT_EQ(imageBytes(), before);
  ProgramResult forced = tool.run({"import", in, place, "--force"});
  EXPECT_EQ(forced.exitCode, 0) << forced.err;
  EXPECT_EQ(Tool::names(tool.cat(place)), (std::vector<std::string>{"$.A", "$.B", "$.LOCKED"}));
  EXPECT_EQ(get("LOCKED"), bytesOf("new LOCKED"));
}

TEST_P(EveryKind, CompactClosesTheGapsOfAnImage) {
  // The files take 3, 2 and 1 sectors, so in an image $.A lies at 2 to 4, $.B at 5 and 6 and $.C
  // at 7. Deleting $.B leaves a gap of two sectors. Afterwards 2 + 3 + 1 = 6 sectors are in use,
  // which gives the 794 free out of 800.
  put("A", std::string(600, 'a'));
  put("B", std::string(300, 'b'));
  put("C", std::string(10, 'c'));
  ASSERT_EQ(tool.run({"delete", place, "B"}).exitCode, 0);
  ProgramResult compacted = tool.run({"compact", place});
  if (!image()) {
    EXPECT_EQ(compacted.exitCode, 1);
    EXPECT_NE(compacted.err.find("has no gaps to close"), std::string::npos) << compacted.err;
    return;
  }
  ASSERT_EQ(compacted.exitCode, 0) << compacted.err;
  EXPECT_EQ(compacted.out, "Compacted " + place + ": 794 sectors free in one run\n");
  json drive = tool.cat(place)["drives"][0];
  EXPECT_EQ(drive["files"][0]["startSector"], 2);  // $.A stays
  EXPECT_EQ(drive["files"][1]["startSector"], 5);  // $.C moves down into $.B's sectors
  EXPECT_EQ(get("A"), Bytes(600, 'a'));
  EXPECT_EQ(get("C"), Bytes(10, 'c'));
  // Compacting what has no gaps leaves the image as it is.
  const Bytes before = imageBytes();
  ASSERT_EQ(tool.run({"compact", place}).exitCode, 0);
  // The comparison takes in the catalogue, so a compact with nothing to move must not move the
  // cycle on either.
  EXPECT_EQ(imageBytes(), before);
}

INSTANTIATE_TEST_SUITE_P(Places, EveryKind,
                         ::testing::Values(Kind::kDirectory, Kind::kSingleSided, Kind::kSecondSide),
                         kindName);

// Imports 35 files of which 4 cannot be taken, for three different reasons, and expects each of
// the 4 to be named in one run. A side of 40 tracks has 40 * 10 = 400 sectors, 398 after the
// catalogue. $.BIG is refused and so uses up no catalogue entry, which leaves all 31 entries to
// F100 to F130 and none to F131 and F132.
TEST(ImageFit, EveryFileThatDoesNotFitIsNamedAndNothingIsWritten) {
  Tool tool;
  const std::string image = tool.path("full.ssd");
  ASSERT_EQ(tool.run({"new", image, "--tracks", "40"}).exitCode, 0);
  const Bytes before = readFile(image);
  const std::string in = tool.path("in");
  // A file of 400 sectors finds no room on a side of 400; 31 small files fill the catalogue,
  // where a 32nd and a 33rd find none, and DFS cannot hold a name of eight characters.
  writeFile(in + "/Abig", std::string(400 * 256, 'b'));
  writeFile(in + "/Abig.inf", "$.BIG 0 0");
  for (int i = 0; i < 33; ++i) {
    // Counting from 100 gives every name three digits, so that order by name and order by number
    // agree and the two files left over are the last two in both.
    const std::string name = "F" + std::to_string(100 + i);
    writeFile(in + "/" + name, "x");
    writeFile(in + "/" + name + ".inf", "$." + name + " 0 0");
  }
  writeFile(in + "/long", "x");
  writeFile(in + "/long.inf", "$.TOOLONG8 0 0");
  ProgramResult refused = tool.run({"import", in, image});
  EXPECT_EQ(refused.exitCode, 1);
  for (const std::string& expected :
       {std::string("'") + in + "/F131' as '$.F131' on " + image + ": Cat full",
        std::string("'") + in + "/F132' as '$.F132' on " + image + ": Cat full",
        std::string("'") + in + "/long' as '$.TOOLONG8' on " + image + ": Bad filename",
        std::string("'") + in + "/Abig' as '$.BIG' on " + image +
            ": Disc full: it needs 400 sectors, and the side has 398 free",
        std::string("nothing imported into ") + image + ": 4 files of 35 cannot be taken"})
    EXPECT_NE(refused.err.find(expected), std::string::npos) << expected << "\n" << refused.err;
  EXPECT_EQ(readFile(image), before);

  // put takes the same check, and a damaged image takes no change at all.
  ProgramResult tooBig = tool.run({"put", image, in + "/Abig", "BIG"});
  EXPECT_EQ(tooBig.exitCode, 1);
  EXPECT_EQ(readFile(image), before);
  ASSERT_TRUE(dfsFolderPresent());
  const std::string damaged = tool.path("irq.ssd");
  fs::copy_file(kDfsDir + "/Irq-Timing.ssd", damaged);
  // A copied file can take over read-only permissions from its source. Adding write permission
  // makes sure that the delete is refused because of the damage and not because of the file's
  // mode.
  fs::permissions(damaged, fs::perms::owner_write, fs::perm_options::add);
  EXPECT_EQ(tool.run({"cat", damaged}).exitCode, 0);
  ProgramResult readOnly = tool.run({"delete", damaged, "T"});
  EXPECT_EQ(readOnly.exitCode, 1);
  EXPECT_NE(readOnly.err.find("the image is damaged (the catalogue claims a disc of 0 sectors)"),
            std::string::npos)
      << readOnly.err;
  EXPECT_EQ(readFile(damaged), readFile(kDfsDir + "/Irq-Timing.ssd"));
}

// Runs cat as text and as JSON on images from empty to sound, and expects the same exit code and
// the same messages from both. Damage alone gives 0, as the catalogue can still be listed; a side
// whose catalogue cannot be read gives 1, even when the other side is listed.
TEST(Damage, CatSaysWhatIsWrongAndFailsWhereNothingCanBeReadAsDfs) {
  ASSERT_TRUE(dfsFolderPresent());
  Tool tool;
  const Bytes twoSides = readFile(kDfsDir + "/bbasm-two-sides.dsd");
  writeFile(tool.path("empty.ssd"), Bytes{});
  writeFile(tool.path("letters.ssd"), std::string(100, 'A'));
  // A .dsd alternates the tracks of its two sides, 10 * 256 = 2560 bytes each. 2600 bytes
  // therefore hold the first side's first track with its catalogue, but only 40 bytes of the
  // second side, whose catalogue needs 512.
  writeFile(tool.path("short.dsd"), Bytes(twoSides.begin(), twoSides.begin() + 2600));
  const std::string listed = "; it is listed as its catalogue gives it, and takes no change";
  const std::string unreadable = "cannot be read as DFS: it is too short to hold the catalogue";
  struct Case {
    std::string image;
    int status;
    std::string damage;  // as the server says it
    std::string err;     // standard error after "oxbel-volume: the image 'IMAGE' "
    size_t drives;       // listed
  };
  const Case cases[] = {
      {tool.path("empty.ssd"), 1, "the image is too short to hold the catalogue", unreadable, 0},
      {tool.path("letters.ssd"), 1, "the image is too short to hold the catalogue", unreadable, 0},
      {kDfsDir + "/Irq-Timing.ssd", 0, "the catalogue claims a disc of 0 sectors",
       "is damaged: the catalogue claims a disc of 0 sectors" + listed, 1},
      {kDfsDir + "/Welcome-cut70000.ssd", 0, "file '$.content' lies past the end of the image",
       "is damaged: file '$.content' lies past the end of the image" + listed, 1},
      {tool.path("short.dsd"), 1, "side 0: file '$.0' lies past the end of the image",
       "is damaged: side 0: file '$.0' lies past the end of the image" + listed +
           "\noxbel-volume: the image '" + tool.path("short.dsd") + "' " + unreadable +
           " of drive 2",
       1},
      {kDfsDir + "/Welcome.ssd", 0, "", "", 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.image);
    // The whole of standard error is compared, so for the sound image, with its empty err, the
    // tool must print nothing there.
    const std::string said =
        c.err.empty() ? "" : "oxbel-volume: the image '" + c.image + "' " + c.err + "\n";
    const ProgramResult text = tool.run({"cat", c.image});
    EXPECT_EQ(text.exitCode, c.status);
    EXPECT_EQ(text.err, said);
    // Free space follows "used, " in the text, so a negative number would show up as ", -". The
    // image whose catalogue claims 0 sectors is where subtracting the used ones could go below
    // zero.
    EXPECT_EQ(text.out.find(", -"), std::string::npos) << text.out;  // no negative free space
    const ProgramResult listing = tool.run({"cat", c.image, "--json"});
    EXPECT_EQ(listing.exitCode, c.status);
    EXPECT_EQ(listing.err, said);
    const json document = json::parse(listing.out);
    // An image without damage has null in this field, which is what a default json() is, and not
    // an empty string.
    EXPECT_EQ(document["damage"], c.damage.empty() ? json() : json(c.damage));
    ASSERT_EQ(document["drives"].size(), c.drives);
    for (const json& drive : document["drives"]) EXPECT_GE(drive["sectorsFree"], 0);
  }
}

// Every real image's files, in the text listing and in the JSON one, as an independent reader
// of the catalogues lists them: FFFF addresses, lengths over 64 KB, locks and start sectors.
TEST(RealImages, CatGivesEveryFileAsAnIndependentReaderDoes) {
  ASSERT_TRUE(dfsFolderPresent());
  Tool tool;
  const auto images = image_test::readCatalogues(kDfsDir + "/catalogues.txt");
  // Without a lower limit an empty list would let the loops below run over nothing and the test
  // pass.
  ASSERT_GE(images.size(), 10u);
  for (const auto& [name, sides] : images) {
    SCOPED_TRACE(name);
    const std::string image = kDfsDir + "/" + name;
    const std::string text = tool.run({"cat", image}).out;
    const json document = json::parse(tool.run({"cat", image, "--json"}).out);
    // The index counts sides and not drive numbers: side 1 is the second entry of drives, which is
    // drive 2.
    for (size_t side = 0; side < sides.size(); ++side) {
      for (const image_test::ListedFile& file : sides[side].files) {
        char line[80];
        // Repeats the listing's columns, with the name padded to 12 places and the lock letter
        // straight after it. The newline at the end makes the start sector match in full, and a
        // line comes to 43 characters, well within the buffer.
        std::snprintf(line, sizeof line, "%-12s%c %08X %08X %06X %03X\n", file.acornName.c_str(),
                      file.locked ? 'L' : ' ', file.load, file.exec, file.length, file.start);
        EXPECT_NE(text.find(line), std::string::npos) << line << text;
        const json& listed = document["drives"][side]["files"];
        const auto entry = std::find_if(listed.begin(), listed.end(), [&](const json& item) {
          return item["name"] == file.acornName;
        });
        // Stops the test before entry is dereferenced when the name is not in the listing.
        ASSERT_NE(entry, listed.end()) << file.acornName;
        EXPECT_EQ((*entry)["load"], file.load);
        EXPECT_EQ((*entry)["exec"], file.exec);
        EXPECT_EQ((*entry)["length"], file.length);
        EXPECT_EQ((*entry)["startSector"], file.start);
        EXPECT_EQ((*entry)["locked"], file.locked);
      }
    }
  }
}

TEST(NewImage, IsWrittenFullLengthAndTheExtensionDecidesTheSides) {
  Tool tool;
  struct Case {
    const char* name;
    const char* tracks;
    size_t size;
    size_t drives;
    int sectors;
  };
  for (const Case& c : {Case{"a.ssd", "80", 204800, 1, 800}, Case{"b.DSD", "80", 409600, 2, 800},
                        Case{"c.ssd", "40", 102400, 1, 400}, Case{"d.dsd", "40", 204800, 2, 400}}) {
    SCOPED_TRACE(c.name);
    const std::string image = tool.path(c.name);
    ASSERT_EQ(tool.run({"new", image, "--tracks", c.tracks}).exitCode, 0);
    EXPECT_EQ(fs::file_size(image), c.size);
    json listing = tool.cat(image);
    ASSERT_EQ(listing["drives"].size(), c.drives);
    for (const json& drive : listing["drives"]) {
      EXPECT_EQ(drive["sectors"], c.sectors);
      EXPECT_EQ(drive["sectorsUsed"], 2);
      EXPECT_TRUE(drive["files"].empty());
    }
    EXPECT_EQ(tool.run({"new", image}).exitCode, 1);  // exists
  }
  // A 40-track .dsd is as long as one side of 80 tracks: the tool's unpack still takes its
  // second side.
  const std::string image = tool.path("d.dsd");
  writeFile(tool.path("x"), "side two");
  ASSERT_EQ(tool.run({"put", image + ":2", tool.path("x"), "X"}).exitCode, 0);
  ProgramResult unpacked = tool.run({"unpack", image, "V"});
  ASSERT_EQ(unpacked.exitCode, 0) << unpacked.err;
  // The file put as X on drive 2 ends up in the volume's folder 2 under the host name _doX.
  EXPECT_EQ(readFile(tool.volumes + "/V/2/_doX"), bytesOf("side two"));

  // The three new commands are usage errors and give 2: a track count of 60, a track count for a
  // volume that is no image, and a further argument after an image. Asking for drive 1 of a .dsd
  // is a well-formed command that fails, with 1.
  for (const std::vector<std::string>& args :
       std::vector<std::vector<std::string>>{{"new", tool.path("e.ssd"), "--tracks", "60"},
                                             {"new", "Vol", "--tracks", "40"},
                                             {"new", tool.path("f.ssd"), "02"},
                                             {"cat", tool.path("d.dsd:1")}})
    EXPECT_EQ(tool.run(args).exitCode, args[0] == "cat" ? 1 : 2) << args.back();
}

// A source whose subfolders are named after drives is spread over those drives when the
// destination names none. The same source gives exit code 1 when the destination names a single
// drive, as V:0 does.
TEST(VolumeFolders, DriveFoldersAreImportedIntoTheirOwnDrives) {
  Tool tool;
  const std::string in = tool.path("hostfs");
  for (const char* drive : {"0", "2", "3"}) {
    const std::string name = std::string("$.D") + drive;
    writeFile(in + "/" + drive + "/" + name, std::string("on ") + drive);
    writeFile(in + "/" + drive + "/" + name + ".inf", name + " 1900 1900");
  }
  ProgramResult imported = tool.run({"import", in, "V"});
  ASSERT_EQ(imported.exitCode, 0) << imported.err;
  EXPECT_NE(imported.out.find("Took 1 file of '" + in + "/3' into drive 3"), std::string::npos)
      << imported.out;
  for (const char* drive : {"0", "2", "3"})
    EXPECT_EQ(Tool::names(tool.cat(std::string("V:") + drive)),
              std::vector<std::string>{std::string("$.D") + drive});
  EXPECT_EQ(tool.run({"import", in, "V:0"}).exitCode, 1);

  // An image holds drives 0 and 2 only: drive 3's file does not fit, and nothing is written.
  const std::string image = tool.path("two.dsd");
  ProgramResult refused = tool.run({"import", in, image});
  EXPECT_EQ(refused.exitCode, 1);
  EXPECT_NE(refused.err.find("'$.D3' on " + image + ":3: the volume has no drive 3"),
            std::string::npos)
      << refused.err;
  // The refusal has to come before the image is made: drives 0 and 2 would have fitted, yet not
  // even an empty file may be left.
  EXPECT_FALSE(fs::exists(image));
  fs::remove_all(in + "/3");
  ASSERT_EQ(tool.run({"import", in, image}).exitCode, 0);
  EXPECT_EQ(Tool::names(tool.cat(image + ":2")), std::vector<std::string>{"$.D2"});
}

TEST(VolumeFolders, RecursiveTakesEveryFolderBelowAndSaysWhatItTook) {
  Tool tool;
  const std::string in = tool.path("tree");
  writeFile(in + "/src/A", "a");
  writeFile(in + "/src/A.inf", "$.A 0 0");
  writeFile(in + "/src/deeper/B", "b");
  writeFile(in + "/src/deeper/B.inf", "$.B 0 0");
  writeFile(in + "/README", "no sidecar");
  ProgramResult none = tool.run({"import", in, "V"});
  EXPECT_EQ(none.exitCode, 1);
  EXPECT_NE(none.err.find("'" + in + "' holds no file with a .inf sidecar to import"),
            std::string::npos)
      << none.err;
  // A refused import must not leave a new empty volume behind.
  EXPECT_FALSE(fs::exists(tool.volumes + "/V"));
  ProgramResult all = tool.run({"import", in, "V", "--recursive"});
  ASSERT_EQ(all.exitCode, 0) << all.err;
  for (const std::string& line :
       {"Took 1 file of '" + in + "/src'\n", "Took 1 file of '" + in + "/src/deeper'\n",
        std::string("Imported 2 files into V\n")})
    EXPECT_NE(all.out.find(line), std::string::npos) << line << all.out;
  EXPECT_EQ(Tool::names(tool.cat("V:0")), (std::vector<std::string>{"$.A", "$.B"}));
  fs::create_directories(tool.path("empty"));
  EXPECT_EQ(tool.run({"import", tool.path("empty"), "V", "--recursive"}).exitCode, 1);
}

TEST(Titles, UnpackThenPackGivesEverySideItsTitleAndCycle) {
  ASSERT_TRUE(dfsFolderPresent());
  Tool tool;
  ASSERT_EQ(tool.run({"unpack", kDfsDir + "/bbasm-two-sides.dsd", "V"}).exitCode, 0);
  // Each line holds the drive, the cycle and then the title, which runs to the end of the line and
  // may contain spaces and digits, as "FULL CAT 31" does.
  EXPECT_EQ(readFile(tool.volumes + "/V/Titles"), bytesOf("0 00 FULL CAT 31\n2 07 BBASM BOOT\n"));
  ASSERT_EQ(tool.run({"pack", "V", tool.path("again.dsd")}).exitCode, 0);
  json drives = tool.cat(tool.path("again.dsd"))["drives"];
  EXPECT_EQ(drives[0]["title"], "FULL CAT 31");
  // The cycles are those of the unpacked image, so packing carries them over and does not count as
  // a further write.
  EXPECT_EQ(drives[0]["cycle"], "00");
  EXPECT_EQ(drives[1]["title"], "BBASM BOOT");
  EXPECT_EQ(drives[1]["cycle"], "07");
  // A title set on the volume goes into the image; --title gives every side its own.
  ASSERT_EQ(tool.run({"title", "V:2", "SIDE TWO"}).exitCode, 0);
  ASSERT_EQ(tool.run({"pack", "V", tool.path("again.dsd"), "--force"}).exitCode, 0);
  EXPECT_EQ(tool.cat(tool.path("again.dsd:2"))["drives"][0]["title"], "SIDE TWO");
  // The option wins over the titles the volume keeps, "SIDE TWO" among them. --force is needed
  // because again.dsd already exists.
  ASSERT_EQ(tool.run({"pack", "V", tool.path("again.dsd"), "--force", "--title", "T"}).exitCode, 0);
  const json retitled = tool.cat(tool.path("again.dsd"));
  for (const json& drive : retitled["drives"]) EXPECT_EQ(drive["title"], "T");
  // A volume that keeps no titles gives the image its name.
  ASSERT_EQ(tool.run({"new", "Plain"}).exitCode, 0);
  ASSERT_EQ(tool.run({"pack", "Plain", tool.path("plain.ssd")}).exitCode, 0);
  EXPECT_EQ(tool.cat(tool.path("plain.ssd"))["drives"][0]["title"], "Plain");
}

}  // namespace
}  // namespace oxbel::test
