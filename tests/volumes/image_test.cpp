// Disc images served as volumes, through real frames on copies of real images.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <thread>

#include "dfs/Disc.h"
#include "host/SystemCalls.h"
#include "tests/support/RecordingConsole.h"
#include "tests/support/Rig.h"
#include "tests/support/TestData.h"
#include "tests/volumes/ImageRig.h"

namespace oxbel::test::image_test {
namespace {

namespace fs = std::filesystem;

int64_t modifiedOf(const std::string& path) {
  struct stat st;
  if (stat(path.c_str(), &st) != 0) return -1;
  return static_cast<int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
}

std::string spec(int drive, const std::string& acornName) {
  return ":" + std::to_string(drive) + "." + acornName;
}

// Console text with the wrapped lines of each message joined again.
std::string unwrapped(std::string text) {
  for (size_t at; (at = text.find("\nOxbel: ")) != std::string::npos;) text.replace(at, 8, " ");
  return text;
}

size_t lineCount(const std::string& text) {
  return static_cast<size_t>(std::count(text.begin(), text.end(), '\n'));
}

TEST(ImageVolumes, EveryRealImageReadsAsItsCatalogueSaysAndStaysUnchanged) {
  ASSERT_TRUE(dfsFolderPresent());
  const auto images = readCatalogues(kDfsDir + "/catalogues.txt");
  ASSERT_GE(images.size(), 10u);
  for (const auto& [fileName, sides] : images) {
    SCOPED_TRACE(fileName);
    testing::internal::CaptureStderr();
    ImageRig disc(fileName);
    testing::internal::GetCapturedStderr();
    const Bytes before = disc.bytes();
    const int64_t modified = modifiedOf(disc.image);
    for (size_t s = 0; s < sides.size(); ++s) {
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
      std::vector<Reply> session =
          disc.rig.request({254, static_cast<uint8_t>(drive), '$', 0, '$'});
      EXPECT_EQ(outcome(session), "ok");
      EXPECT_EQ(disc.rig.request({253}).at(0).data.at(4), side.boot);
    }
    EXPECT_EQ(disc.bytes(), before);
    EXPECT_EQ(modifiedOf(disc.image), modified);
  }
}

// What a volume should hold: file data and metadata by Acorn name, per drive.
struct Expected {
  FileInfo info;
  Bytes data;
};
using Model = std::map<std::string, Expected>;

Model modelOf(const ListedSide& side, const Bytes& image, bool doubleSided, int sideNumber) {
  Model model;
  for (const ListedFile& f : side.files)
    model[f.acornName] = {FileInfo{f.load, f.exec, f.length, f.locked ? 8u : 0u},
                          fileBytes(image, doubleSided, sideNumber, f.start, f.length)};
  return model;
}

uint8_t nextBcd(uint8_t cycle) {
  int value = (cycle >> 4) * 10 + (cycle & 15) + 1;
  value %= 100;
  return static_cast<uint8_t>((value / 10) << 4 | (value % 10));
}

// The image is sound, its catalogue in descending start sector.
void expectSound(const Bytes& bytes, bool doubleSided) {
  dfs::Disc volume(bytes, doubleSided);
  EXPECT_EQ(volume.damage(), "");
  for (int side = 0; side < volume.sides(); ++side) {
    const auto& files = volume.catalogue(side).files;
    EXPECT_TRUE(std::is_sorted(files.begin(), files.end(), [](const auto& a, const auto& b) {
      return a.startSector > b.startSector;
    }));
  }
}

// Unpacks the image with the unpacker and reads the unpacked volume back through frames.
void expectUnpackedAs(ImageRig& disc, const std::vector<Model>& drives) {
  testing::internal::CaptureStdout();
  const bool unpacked = disc.rig.server().unpackDiscImage(disc.image, "OUT");
  testing::internal::GetCapturedStdout();
  ASSERT_TRUE(unpacked);
  EXPECT_EQ(disc.command(135, "OUT").substr(0, 26), "Volume changed to 'OUT'\r\n");
  for (size_t d = 0; d < drives.size(); ++d)
    for (const auto& [name, expected] : drives[d]) {
      SCOPED_TRACE(name);
      const int drive = 2 * static_cast<int>(d);
      const FileInfo& info = expected.info;
      EXPECT_EQ(disc.info(spec(drive, name)),
                (std::vector<uint32_t>{info.load, info.exec, info.length, info.attributes, 1u}));
      EXPECT_EQ(disc.load(spec(drive, name)), expected.data);
    }
}

Bytes pattern(size_t length, uint8_t seed) {
  Bytes data(length);
  for (size_t i = 0; i < length; ++i) data[i] = static_cast<uint8_t>(seed + i * 7);
  return data;
}

TEST(ImageVolumes, EveryChangeRewritesTheImageAsDfsWouldWithOneCycleAWrite) {
  ASSERT_TRUE(dfsFolderPresent());
  const auto images = readCatalogues(kDfsDir + "/catalogues.txt");
  ImageRig disc("Welcome.ssd");
  Model model = modelOf(images.at("Welcome.ssd")[0], disc.bytes(), false, 0);
  uint8_t cycle = cycleOf(disc.bytes(), false, 0);
  auto expectOneWrite = [&](const std::string& result) {
    EXPECT_EQ(result, "ok");
    cycle = nextBcd(cycle);
    EXPECT_EQ(cycleOf(disc.bytes(), false, 0), cycle);
    expectSound(disc.bytes(), false);
  };
  auto startOf = [&](const std::string& name) {
    dfs::Disc volume(disc.bytes(), false);
    int index = volume.find(0, name);
    return index < 0 ? 0u : volume.catalogue(0).files[static_cast<size_t>(index)].startSector;
  };

  // A new file goes to the first gap that holds it: past the last file of this packed disc.
  expectOneWrite(disc.save(":0.$.NEW", pattern(3000, 1), 0x2000, 0x2010));
  model["$.NEW"] = {FileInfo{0x2000, 0x2010, 3000, 0}, pattern(3000, 1)};
  EXPECT_EQ(startOf("$.NEW"), 306u);
  // A grown file moves to the first gap that holds it; a shrunk one stays where it was.
  expectOneWrite(disc.save(":0.$.!BOOT", pattern(700, 2)));
  model["$.!BOOT"] = {FileInfo{0x1900, 0x8023, 700, 0}, pattern(700, 2)};
  EXPECT_EQ(startOf("$.!BOOT"), 318u);
  expectOneWrite(disc.save(":0.W.POEM", pattern(100, 3)));
  model["W.POEM"] = {FileInfo{0x1900, 0x8023, 100, 0}, pattern(100, 3)};
  EXPECT_EQ(startOf("W.POEM"), 248u);
  // A deleted file's sectors are the first gap for the next file that fits there; the sector
  // that !BOOT left is too small for it.
  expectOneWrite(disc.remove(":0.W.PHOTO"));
  model.erase("W.PHOTO");
  expectOneWrite(disc.save(":0.$.FILL", pattern(4000, 4)));
  model["$.FILL"] = {FileInfo{0x1900, 0x8023, 4000, 0}, pattern(4000, 4)};
  EXPECT_EQ(startOf("$.FILL"), 232u);
  expectOneWrite(disc.save(":0.$.TINY", pattern(10, 9)));
  model["$.TINY"] = {FileInfo{0x1900, 0x8023, 10, 0}, pattern(10, 9)};
  EXPECT_EQ(startOf("$.TINY"), 5u);
  // Rename, access and the boot option; names are found ignoring case.
  expectOneWrite(disc.rename(":0.w.music", ":0.$.SONG"));
  model["$.SONG"] = model["W.MUSIC"];
  model.erase("W.MUSIC");
  expectOneWrite(disc.access(":0.$.SONG", "L"));
  model["$.SONG"].info.attributes = 8;
  expectOneWrite(disc.setBootOption(1, 2));
  EXPECT_EQ(bootOf(disc.bytes(), false, 0), 2);
  EXPECT_EQ(disc.rig.request({253}).at(0).data.at(4), 2);
  // A channel: the file is made when it is opened and written back when it is closed.
  uint8_t handle = disc.open(0x80, ":0.$.CHAN");
  ASSERT_NE(handle, 0);
  cycle = nextBcd(cycle);
  EXPECT_EQ(disc.put(handle, bytesOf("hello")), "ok");
  EXPECT_EQ(cycleOf(disc.bytes(), false, 0), cycle);
  expectOneWrite(disc.close(handle));
  model["$.CHAN"] = {FileInfo{0, 0, 5, 0}, bytesOf("hello")};
  // A channel that only reads writes nothing.
  handle = disc.open(0x40, ":0.$.CHAN");
  EXPECT_EQ(outcome(disc.rig.request({10, handle})), "ok");
  EXPECT_EQ(disc.close(handle), "ok");
  EXPECT_EQ(cycleOf(disc.bytes(), false, 0), cycle);

  expectUnpackedAs(disc, {model});
}

// Counts the rewrites of the image at path: a new image takes its name by a rename over the
// old one. A rewrite fails, leaving the image alone, while replaceError is set.
class RewriteCounter : public SystemCalls {
 public:
  explicit RewriteCounter(std::string path) : path_(std::move(path)) {}
  int rewrites = 0;
  int replaceError = 0;
  int rename(const char* from, const char* to) override {
    if (path_ != to) return SystemCalls::rename(from, to);
    ++rewrites;
    if (replaceError == 0) return SystemCalls::rename(from, to);
    errno = replaceError;
    return -1;
  }

 private:
  std::string path_;
};

TEST(ImageVolumes, SaveCreateAndCopyWriteDataAndAddressesInOneRewrite) {
  ASSERT_TRUE(dfsFolderPresent());
  std::unique_ptr<RewriteCounter> server;
  ImageRig disc("Welcome.ssd", nullptr, [&](Rig& rig) {
    server = std::make_unique<RewriteCounter>(rig.volumesDir() + "/Welcome.ssd");
    rig.construct().useSystemCalls(*server);
  });
  ASSERT_NE(server, nullptr);
  struct Case {
    std::string request;
    std::function<std::string()> send;
    std::string file;
    std::vector<uint32_t> info;  // load, exec, length, attributes, type
  };
  const std::vector<Case> cases = {
      {"a save of a new file",
       [&] { return disc.save(":0.$.NEW", pattern(3000, 1), 0x2000, 0x2010); },
       ":0.$.NEW",
       {0x2000, 0x2010, 3000, 0, 1}},
      {"a save over a file",
       [&] { return disc.save(":0.$.!BOOT", pattern(700, 2), 0x3000, 0x3010); },
       ":0.$.!BOOT",
       {0x3000, 0x3010, 700, 0, 1}},
      {"a create",
       [&] {
         return outcome(
             disc.rig.exchange({{8, 7}, bytesOf(":0.$.MADE"), wordsOf({0x4000, 0x4010, 0, 600})}));
       },
       ":0.$.MADE",
       {0x4000, 0x4010, 600, 0, 1}},
      {"a copy",
       [&] {
         return outcome(disc.rig.exchange({{129}, bytesOf(":0.$.NEW"), bytesOf(":0.$.COPY")}));
       },
       ":0.$.COPY",
       {0x2000, 0x2010, 3000, 0, 1}},
  };
  uint8_t cycle = cycleOf(disc.bytes(), false, 0);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.request);
    server->rewrites = 0;
    EXPECT_EQ(c.send(), "ok");
    EXPECT_EQ(server->rewrites, 1);
    cycle = nextBcd(cycle);
    EXPECT_EQ(cycleOf(disc.bytes(), false, 0), cycle);
    EXPECT_EQ(disc.info(c.file), c.info);
    expectSound(disc.bytes(), false);
  }
  EXPECT_EQ(disc.load(":0.$.COPY"), pattern(3000, 1));
  EXPECT_EQ(disc.load(":0.$.MADE"), Bytes(600, 0));

  // A rewrite the host refuses leaves the image in memory as the host holds it: the next change
  // starts from the old image, not from the one that failed.
  const Bytes before = disc.bytes();
  server->replaceError = EIO;
  testing::internal::CaptureStderr();
  EXPECT_EQ(disc.save(":0.$.LOST", pattern(500, 3)), "error 199 Disc error");
  EXPECT_EQ(disc.save(":0.$.NEW", pattern(100, 4)), "error 199 Disc error");
  testing::internal::GetCapturedStderr();
  server->replaceError = 0;
  EXPECT_EQ(disc.bytes(), before);
  EXPECT_EQ(disc.info(":0.$.LOST").at(4), 0u);
  EXPECT_EQ(disc.load(":0.$.NEW"), pattern(3000, 1));
  EXPECT_EQ(disc.save(":0.$.LATER", pattern(200, 5)), "ok");
  EXPECT_EQ(cycleOf(disc.bytes(), false, 0), nextBcd(cycle));
  EXPECT_EQ(disc.info(":0.$.LOST").at(4), 0u);
  EXPECT_EQ(disc.load(":0.$.NEW"), pattern(3000, 1));
  expectSound(disc.bytes(), false);
}

TEST(ImageVolumes, BothSidesOfADsdAreDrivesAndFilesMoveBetweenThem) {
  ASSERT_TRUE(dfsFolderPresent());
  const auto images = readCatalogues(kDfsDir + "/catalogues.txt");
  ImageRig disc("bbasm-two-sides.dsd");
  const Bytes original = disc.bytes();
  std::vector<Model> drives = {modelOf(images.at("bbasm-two-sides.dsd")[0], original, true, 0),
                               modelOf(images.at("bbasm-two-sides.dsd")[1], original, true, 1)};
  // Side 0 holds 31 files: a 32nd is refused, and nothing changes.
  testing::internal::CaptureStderr();
  EXPECT_EQ(disc.save(":0.$.MORE", pattern(10, 1)), "error 190 Cat full");
  EXPECT_NE(testing::internal::GetCapturedStderr().find("Cat full"), std::string::npos);
  EXPECT_EQ(disc.bytes(), original);
  // Drive 3 is served by side 1.
  EXPECT_EQ(disc.save(":3.$.SIDE1", pattern(5000, 2)), "ok");
  drives[1]["$.SIDE1"] = {FileInfo{0x1900, 0x8023, 5000, 0}, pattern(5000, 2)};
  EXPECT_EQ(cycleOf(disc.bytes(), true, 0), cycleOf(original, true, 0));
  EXPECT_EQ(cycleOf(disc.bytes(), true, 1), nextBcd(cycleOf(original, true, 1)));
  // A file renamed to the other side leaves room for one more on this one.
  EXPECT_EQ(disc.rename(":0.$.0", ":2.$.MOVED"), "ok");
  drives[1]["$.MOVED"] = drives[0]["$.0"];
  drives[0].erase("$.0");
  EXPECT_EQ(disc.save(":0.$.MORE", pattern(10, 1)), "ok");
  drives[0]["$.MORE"] = {FileInfo{0x1900, 0x8023, 10, 0}, pattern(10, 1)};
  expectSound(disc.bytes(), true);
  EXPECT_EQ(disc.bytes().size(), original.size());
  expectUnpackedAs(disc, drives);
}

TEST(ImageVolumes, RefusedChangesAnswerAsDfsAndLeaveTheImageAsItWas) {
  ASSERT_TRUE(dfsFolderPresent());
  ImageRig disc("Welcome.ssd");
  const Bytes original = disc.bytes();
  struct Case {
    std::string request;
    std::string result;
    std::function<std::string()> send;
  };
  const std::vector<Case> cases = {
      {"a file larger than the free space", "error 198 Disc full",
       [&] { return disc.save(":0.$.BIG", Bytes(200000, 1)); }},
      {"a name of eight characters", "error 204 Bad filename",
       [&] { return disc.save(":0.$.EIGHTCHR", bytesOf("x")); }},
      {"a directory character DFS cannot hold", "error 204 Bad filename",
       [&] { return disc.save(":0.:.X", bytesOf("x")); }},
      {"a wildcard in the name", "error 204 Bad filename",
       [&] { return disc.save(":0.$.A*B", bytesOf("x")); }},
      {"a rename to a bad name", "error 204 Bad filename",
       [&] { return disc.rename(":0.$.!B", ":0.$.TOOLONGNAME"); }},
      {"a rename onto a file", "error 196 Exists",
       [&] { return disc.rename(":0.$.!B", ":0.$.!boot"); }},
      {"a save on drive 2 of an .ssd", "error 199 Disc error",
       [&] { return disc.save(":2.$.X", bytesOf("x")); }},
      {"a save on drive 7 of an .ssd", "error 199 Disc error",
       [&] { return disc.save(":7.$.X", bytesOf("x")); }},
      {"*OPT 4 on drive 2 of an .ssd", "error 199 Disc error",
       [&] { return disc.setBootOption(2, 1); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.request);
    testing::internal::CaptureStderr();
    EXPECT_EQ(c.send(), c.result);
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(disc.bytes(), original);
  }
  // Drive 2 of an .ssd holds no files; the same request on drive 0 finds one.
  EXPECT_EQ(disc.info(":2.$.!BOOT"), (std::vector<uint32_t>{kUnknown, kUnknown, 0, 0, 0}));
  EXPECT_EQ(disc.info(":0.$.!BOOT").at(4), 1u);
  EXPECT_EQ(disc.command(132, ":2.*.*"), "error 214 Not found");
}

// A channel belongs to the volume it was opened on: written back after *VOL has mounted
// another volume, it still goes to its image.
TEST(ImageVolumes, AChannelIsWrittenBackToItsImageAfterAnotherVolumeIsMounted) {
  ASSERT_TRUE(dfsFolderPresent());
  ImageRig disc("Welcome.ssd");
  const uint8_t handle = disc.open(0x80, ":0.$.LATER");
  ASSERT_NE(handle, 0);
  ASSERT_EQ(disc.put(handle, bytesOf("kept")), "ok");
  ASSERT_EQ(disc.command(135, "OxBoot"), "Volume changed to 'OxBoot'\r\n");
  EXPECT_EQ(disc.close(handle), "ok");
  EXPECT_FALSE(exists(hostFile(disc.rig, "LATER")));
  ASSERT_EQ(disc.command(135, "Welcome"), "Volume changed to 'Welcome'\r\n");
  EXPECT_EQ(disc.load(":0.$.LATER"), bytesOf("kept"));
}

TEST(ImageVolumes, TwoSpellingsOfAFileAreOneHostFile) {
  ASSERT_TRUE(dfsFolderPresent());
  ImageRig disc("Welcome.ssd");
  // The open checks see one file through every spelling.
  const uint8_t handle = disc.open(0xC0, ":0.$.!boot");
  ASSERT_NE(handle, 0);
  EXPECT_EQ(disc.save(":1.$.!BOOT", bytesOf("x")), "error 194 Open");
  EXPECT_EQ(disc.open(0x40, ":5.$.!Boot"), 0);
  EXPECT_EQ(disc.close(handle), "ok");
  // A "/" is a character of a DFS name.
  EXPECT_EQ(disc.save(":0.$.A/B", bytesOf("slash")), "ok");
  EXPECT_EQ(disc.load(":0.$.a/b"), bytesOf("slash"));
}

TEST(ImageVolumes, CopyCountAndExWorkWithinAnImageVolume) {
  ASSERT_TRUE(dfsFolderPresent());
  ImageRig disc("bbasm-two-sides.dsd");
  // A copy from one side to the other keeps the data and the addresses.
  EXPECT_EQ(outcome(disc.rig.exchange({{129}, bytesOf(":2.D.F/G+H"), bytesOf(":0.$.COPIED")})),
            "error 190 Cat full");
  EXPECT_EQ(disc.remove(":0.$.0"), "ok");
  EXPECT_EQ(outcome(disc.rig.exchange({{129}, bytesOf(":2.D.F/G+H"), bytesOf(":0.$.COPIED")})),
            "ok");
  EXPECT_EQ(disc.load(":0.$.COPIED"), disc.load(":2.D.F/G+H"));
  EXPECT_EQ(disc.info(":0.$.COPIED"), disc.info(":2.D.F/G+H"));
  EXPECT_EQ(disc.command(130, ":2.*.*").substr(0, 7), "5 files");
  std::vector<Reply> ex = disc.rig.request({131, 2, '$'});
  ASSERT_EQ(ex.size(), 1u);
  EXPECT_NE(ex[0].text().find("!BOOT"), std::string::npos) << ex[0].text();
  expectSound(disc.bytes(), true);
}

Bytes damaged(const std::string& fileName, const std::function<void(Bytes&)>& change) {
  Bytes bytes = readFile(kDfsDir + "/" + fileName);
  change(bytes);
  return bytes;
}

TEST(ImageVolumes, ADamagedImageIsServedReadOnlyAndSaysWhy) {
  ASSERT_TRUE(dfsFolderPresent());
  struct Case {
    std::string damage;
    Bytes image;
  };
  // demo.ssd: $.Code at sector 3 (9 sectors), $.!Boot at 2; sector 1 byte 8 + 8k holds entry
  // k's fields, with its start sector at +7.
  const std::vector<Case> cases = {
      {"the catalogue claims a disc of 0 sectors", readFile(kDfsDir + "/Irq-Timing.ssd")},
      {"file '$.content' lies past the end of the image",
       readFile(kDfsDir + "/Welcome-cut70000.ssd")},
      {"the image is too short to hold the catalogue",
       damaged("demo.ssd", [](Bytes& b) { b.resize(300); })},
      {"files '$.Code' and '$.!Boot' overlap",
       damaged("demo.ssd", [](Bytes& b) { b[256 + 8 + 7] = 2; })},
      {"file '$.Code' lies outside the disc",
       damaged("demo.ssd", [](Bytes& b) { b[256 + 8 + 7] = 0xFF, b[256 + 8 + 6] |= 3; })},
      // Names are found ignoring case: entry 0 renamed to "!BOOT" is a second '$.!Boot'. A
      // change of that name would reach one entry and leave the other.
      {"files '$.!BOOT' and '$.!Boot' have the same name",
       damaged("demo.ssd", [](Bytes& b) { std::memcpy(&b[8], "!BOOT  ", 7); })},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.damage);
    testing::internal::CaptureStderr();
    ImageRig disc("DISC.ssd", &c.image);
    const std::string mounted = unwrapped(testing::internal::GetCapturedStderr());
    EXPECT_NE(mounted.find(c.damage), std::string::npos) << mounted;
    EXPECT_NE(mounted.find("read-only"), std::string::npos) << mounted;
    for (const std::function<std::string()>& change : std::vector<std::function<std::string()>>{
             [&] { return disc.save(":0.$.NEW", bytesOf("x")); },
             [&] { return disc.remove(":0.$.!BOOT"); },
             [&] { return disc.save(":0.$.!BOOT", bytesOf("x")); },
             [&] { return disc.rename(":0.$.!BOOT", ":0.$.OTHER"); },
             [&] { return disc.access(":0.$.!BOOT", "L"); },
             [&] { return disc.access(":0.*.*", "L"); },
             [&] { return disc.setBootOption(0, 1); },
         }) {
      testing::internal::CaptureStderr();
      EXPECT_EQ(change(), "error 199 Disc error");
      EXPECT_NE(unwrapped(testing::internal::GetCapturedStderr()).find(c.damage),
                std::string::npos);
    }
    EXPECT_EQ(disc.bytes(), c.image);
  }
}

TEST(ImageVolumes, AnImageChangedByAnotherProgramIsReadAgainAndOpenFilesWrittenBackWhole) {
  ASSERT_TRUE(dfsFolderPresent());
  ImageRig disc("Welcome.ssd");
  const uint8_t handle = disc.open(0xC0, ":0.$.!B");
  ASSERT_NE(handle, 0);
  const Bytes old = disc.load(":0.$.!B");
  EXPECT_EQ(disc.put(handle, bytesOf("NEW")), "ok");

  // Another program puts a different disc in its place.
  const Bytes other = readFile(kDfsDir + "/bbasm-boot.ssd");
  writeFile(disc.image + ".new", other);
  fs::rename(disc.image + ".new", disc.image);
  testing::internal::CaptureStdout();
  EXPECT_EQ(disc.info(":0.W.HELLO"), (std::vector<uint32_t>{0xFFFF1900, 0xFFFF1900, 6, 0, 1}));
  const std::string console = testing::internal::GetCapturedStdout();
  EXPECT_NE(console.find("changed by another program"), std::string::npos) << console;
  EXPECT_NE(console.find("$.!B"), std::string::npos) << console;

  EXPECT_EQ(disc.close(handle), "ok");
  Bytes written = old;
  const Bytes put = bytesOf("NEW");
  std::copy(put.begin(), put.end(), written.begin());
  EXPECT_EQ(disc.load(":0.$.!B"), written);
  EXPECT_EQ(disc.load(":0.D.F/G+H"), fileBytes(other, false, 0, 8, 0x258));
  EXPECT_EQ(cycleOf(disc.bytes(), false, 0), 0x08);
  expectSound(disc.bytes(), false);
}

TEST(ImageVolumes, VolsListsBothKindsAndADirectoryWinsOverAnImageOfItsName) {
  ASSERT_TRUE(dfsFolderPresent());
  Rig rig;
  writeFile(rig.volumesDir() + "/Games.SSD", readFile(kDfsDir + "/Welcome.ssd"));
  writeFile(rig.volumesDir() + "/oxboot.dsd", readFile(kDfsDir + "/bbasm-two-sides.dsd"));
  writeFile(rig.volumesDir() + "/notes.txt", "not a volume");
  testing::internal::CaptureStderr();
  rig.startSession();
  const std::string console = unwrapped(testing::internal::GetCapturedStderr());
  EXPECT_NE(console.find("Volume 'oxboot'"), std::string::npos) << console;
  EXPECT_NE(console.find("the directory is served"), std::string::npos) << console;

  auto text = [&](uint8_t code, const std::string& argument) {
    std::vector<Reply> replies = rig.exchange({{code}, bytesOf(argument)});
    return replies.empty() ? std::string() : replies[0].text();
  };
  EXPECT_EQ(text(136, ""), "\r\nAvailable volumes are :\r\n\r\nGames\r\nOxBoot\r\n\r\n");
  EXPECT_EQ(text(136, "g*"), "\r\nMatching volumes are :\r\n\r\nGames\r\n\r\n");
  EXPECT_EQ(text(135, "games"), "Volume changed to 'Games'\r\n");
  EXPECT_EQ(rig.request({253}).at(0).data.at(4), 3);  // Welcome's boot option
  std::vector<Reply> info = rig.exchange({{8, 5}, bytesOf(":0.W.POEM")});
  EXPECT_EQ(info.at(0).word(2), 0x2564u);
  EXPECT_EQ(text(135, "OXBOOT"), "Volume changed to 'OxBoot'\r\n");
  // The directory is the volume served.
  ASSERT_EQ(describe(rig.exchange(req::osfileSave(":0.$.X", 0, 0, bytesOf("x")))),
            wordData({0, 0, 1, 0}) + " | byte 1");
  EXPECT_EQ(readFile(rig.drive("OxBoot", 0) + "/_doX"), bytesOf("x"));
}

// Two machines with the same image volume mounted: the servers of two links sharing one
// context, both on the volumes of the first.
// With calls, both servers make their system calls through them.
struct TwoMachines {
  explicit TwoMachines(const std::string& fileName, const Bytes* bytes = nullptr,
                       SystemCalls* calls = nullptr)
      : a(fileName, bytes,
          [this, calls](Rig& rig) {
            Server& server = rig.construct();
            server.shareWith(shared);
            if (calls != nullptr) server.useSystemCalls(*calls);
          }),
        b(fileName, bytes, [this, calls](Rig& rig) {
          rig.settings.volumesPath = a.rig.volumesDir();
          rig.settings.quickyPath = a.rig.settings.quickyPath;
          Server& server = rig.construct();
          server.shareWith(shared);
          if (calls != nullptr) server.useSystemCalls(*calls);
        }) {}
  SharedVolumes shared;
  ImageRig a;
  ImageRig b;  // its image is a's
};

// An empty single-sided disc of 80 tracks.
Bytes blankDisc() {
  Bytes disc(800 * 256, 0);
  disc[0x106] = 0x03;
  disc[0x107] = 0x20;
  return disc;
}

TEST(ImageVolumes, TwoMachinesChangingOneImageAtOnceLoseNothing) {
  const Bytes blank = blankDisc();
  TwoMachines machines("shared.ssd", &blank);
  constexpr int kRounds = 120;
  struct Side {
    ImageRig* disc;
    char letter;
    Model model;
    int changes = 0;
    std::vector<std::string> failures;
  };
  Side sides[2] = {{&machines.a, 'A', {}, 0, {}}, {&machines.b, 'B', {}, 0, {}}};
  // Each machine saves its own files, of many lengths, and deletes some of them again.
  auto work = [&](Side& side) {
    for (int round = 0; round < kRounds; ++round) {
      const std::string name = std::string("$.") + side.letter + std::to_string(round % 6);
      std::string result;
      if (round % 4 == 3 && side.model.count(name) != 0) {
        result = side.disc->remove(":0." + name);
        side.model.erase(name);
      } else {
        const Bytes data = pattern(1 + static_cast<size_t>(round * 997 + side.letter) % 6000,
                                   static_cast<uint8_t>(round));
        result = side.disc->save(":0." + name, data);
        side.model[name] = {FileInfo{0x1900, 0x8023, static_cast<uint32_t>(data.size()), 0}, data};
      }
      if (result == "ok")
        ++side.changes;
      else
        side.failures.push_back(name + ": " + result);
    }
  };
  std::thread other(work, std::ref(sides[1]));
  work(sides[0]);
  other.join();
  EXPECT_EQ(sides[0].failures, std::vector<std::string>{});
  EXPECT_EQ(sides[1].failures, std::vector<std::string>{});

  const Bytes image = machines.a.bytes();
  expectSound(image, false);
  uint8_t cycle = cycleOf(blank, false, 0);
  for (int n = 0; n < sides[0].changes + sides[1].changes; ++n) cycle = nextBcd(cycle);
  EXPECT_EQ(cycleOf(image, false, 0), cycle);
  Model both = sides[0].model;
  both.insert(sides[1].model.begin(), sides[1].model.end());
  EXPECT_EQ(dfs::Disc(image, false).catalogue(0).files.size(), both.size());
  // Each machine reads the other's files as they were last saved.
  for (const auto& [name, expected] : both) {
    SCOPED_TRACE(name);
    EXPECT_EQ(machines.a.load(":0." + name), expected.data);
    EXPECT_EQ(machines.b.load(":0." + name), expected.data);
  }
  expectUnpackedAs(machines.a, {both});
}

// Stamps that tell only the size: as on a host whose file times are coarse and whose inodes
// are reused, where a rewrite of the same length looks like no change.
class SizeOnlyStamps : public SystemCalls {
 public:
  int stat(const char* path, struct stat* st) override {
    if (SystemCalls::stat(path, st) != 0) return -1;
    if (std::string(path).ends_with(".ssd")) {
      st->st_mtim = {};
      st->st_ino = 0;
    }
    return 0;
  }
};

TEST(ImageVolumes, AMachineSeesAnotherMachinesChangeThatTheStampCannotShow) {
  ASSERT_TRUE(dfsFolderPresent());
  SizeOnlyStamps stamps;
  TwoMachines machines("Welcome.ssd", nullptr, &stamps);
  const Bytes poem = machines.a.load(":0.W.POEM");
  const Bytes changed = pattern(poem.size(), 5);
  ASSERT_EQ(machines.b.save(":0.W.POEM", changed), "ok");
  const uint8_t cycle = cycleOf(machines.a.bytes(), false, 0);
  testing::internal::CaptureStdout();
  const Bytes read = machines.a.load(":0.W.POEM");
  const std::string saved = machines.a.save(":0.$.NEW", pattern(300, 6));
  // Another machine's change is no other program's.
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
  EXPECT_EQ(read, changed);
  ASSERT_EQ(saved, "ok");
  EXPECT_EQ(machines.b.load(":0.W.POEM"), changed);
  EXPECT_EQ(machines.b.load(":0.$.NEW"), pattern(300, 6));
  EXPECT_EQ(cycleOf(machines.a.bytes(), false, 0), nextBcd(cycle));
}

TEST(ImageVolumes, AFileOfAnImageOpenForOutputOnOneMachineIsOpenToAnother) {
  ASSERT_TRUE(dfsFolderPresent());
  TwoMachines machines("Welcome.ssd");
  const std::string open = "error 194 Open";
  auto openOn = [](ImageRig& disc, uint8_t mode, const std::string& name) {
    return outcome(disc.rig.exchange({{13, mode, 0}, bytesOf(name)}));
  };
  const uint8_t handle = machines.a.open(0xC0, ":0.W.POEM");
  ASSERT_NE(handle, 0);
  // Under any spelling and on any drive that the side serves.
  EXPECT_EQ(openOn(machines.b, 0x40, ":0.w.poem"), open);
  EXPECT_EQ(openOn(machines.b, 0x40, ":1.W.POEM"), open);
  EXPECT_EQ(machines.b.save(":0.W.POEM", bytesOf("x")), open);
  EXPECT_EQ(machines.b.remove(":0.W.Poem"), open);
  EXPECT_EQ(machines.a.close(handle), "ok");
  // Readers share a file.
  const uint8_t reading = machines.a.open(0x40, ":0.W.POEM");
  ASSERT_NE(reading, 0);
  EXPECT_NE(machines.b.open(0x40, ":0.w.poem"), 0);
  EXPECT_EQ(machines.b.remove(":0.W.POEM"), open);
}

// The operator reads the image file and the Acorn name of the file, never a path below the
// image, which does not exist on the host.
TEST(ImageVolumes, ConsoleLinesNameTheImageFileAndTheAcornName) {
  ASSERT_TRUE(dfsFolderPresent());
  RecordingConsole recorded;
  ImageRig disc("Welcome.ssd", nullptr, [&](Rig& rig) { rig.construct(recorded); });
  struct Case {
    std::string request;
    std::string named;
    std::function<std::string()> send;
  };
  const std::vector<Case> cases = {
      {"a save larger than the free space", "Welcome.ssd, :0.$.BIG'",
       [&] { return disc.save(":0.$.BIG", Bytes(200000, 1)); }},
      {"a save on a drive the image lacks", "Welcome.ssd, :2.$.X'",
       [&] { return disc.save(":2.$.X", bytesOf("x")); }},
      {"a rename to a bad name", "Welcome.ssd, :0.$.!B' to '",
       [&] { return disc.rename(":0.$.!B", ":0.$.TOOLONGNAME"); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.request);
    recorded.take();
    EXPECT_NE(c.send(), "ok");
    const std::string console = recorded.take();
    EXPECT_NE(console.find(c.named), std::string::npos) << console;
    EXPECT_EQ(console.find(".ssd/"), std::string::npos) << console;
  }
}

// An image served through a symbolic link (an emulator's disc, say) is written through the link:
// the image it points at changes, in its own directory, and the link stays a link.
TEST(ImageVolumes, AnImageThatIsASymbolicLinkIsWrittenThrough) {
  ASSERT_TRUE(dfsFolderPresent());
  std::string target;
  ImageRig disc("Welcome.ssd", nullptr, [&](Rig& rig) {
    std::filesystem::create_directory(rig.root() + "/discs");
    target = rig.root() + "/discs/Welcome.ssd";
    std::filesystem::rename(rig.volumesDir() + "/Welcome.ssd", target);
    std::filesystem::create_symlink("../discs/Welcome.ssd", rig.volumesDir() + "/Welcome.ssd");
  });
  EXPECT_EQ(disc.save(":0.$.NOTES", bytesOf("seen by the emulator")), "ok");
  EXPECT_EQ(disc.load(":0.$.NOTES"), bytesOf("seen by the emulator"));
  EXPECT_TRUE(std::filesystem::is_symlink(disc.image));
  EXPECT_EQ(dfs::Disc(readFile(target), false).find(0, "$.NOTES") >= 0, true);
  // Nothing is left beside the image it points at.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(disc.rig.root() + "/discs"),
                          std::filesystem::directory_iterator()),
            1);
}

// The boot option a machine reads is the image's own, also after another program changed it.
TEST(ImageVolumes, TheBootOptionFollowsAnImageChangedByAnotherProgram) {
  ASSERT_TRUE(dfsFolderPresent());
  ImageRig disc("Welcome.ssd");
  auto bootOption = [&] {
    const std::vector<Reply> replies = disc.rig.exchange(req::osgbpb(5));
    return replies.empty() || replies[0].data.size() < 2
               ? -1
               : int(replies[0].data[replies[0].data.size() - 2]);
  };
  EXPECT_EQ(bootOption(), 3);
  Bytes changed = disc.bytes();
  changed[256 + 6] = static_cast<uint8_t>((changed[256 + 6] & 0xCF) | 0x10);
  writeFile(disc.image + ".new", changed);
  fs::rename(disc.image + ".new", disc.image);
  testing::internal::CaptureStdout();
  EXPECT_EQ(disc.info(":0.$.!BOOT").at(4), 1u);
  testing::internal::GetCapturedStdout();
  EXPECT_EQ(bootOption(), 1);
}
}  // namespace
}  // namespace oxbel::test::image_test
