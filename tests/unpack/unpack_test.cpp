// The disc image unpacker on images built here, bit by bit, and on real images made by other
// people's tools, checked against a catalogue listing made by an independent reader.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>

#include "host/SystemCalls.h"
#include "tests/support/ProgramDir.h"
#include "tests/support/Rig.h"
#include "tests/support/TestData.h"
#include "tests/unpack/ImageTable.h"
#include "volumes/Translation.h"

namespace oxbel::test {
namespace {

namespace fs = std::filesystem;

// A disc image in memory, every data byte pseudo-random, with catalogue entries written field
// by field in the raw encoding.
struct DiscImage {
  explicit DiscImage(size_t size) : bytes(size) {
    uint32_t state = 12345;
    for (uint8_t& b : bytes) {
      state = state * 1103515245 + 12345;
      b = static_cast<uint8_t>(state >> 16);
    }
    for (int side = 0; side < (doubleSided() ? 2 : 1); ++side)
      for (size_t i = 0; i < 2 * kSector; ++i) bytes[offsetOf(doubleSided(), side, 0) + i] = 0;
  }
  bool doubleSided() const { return bytes.size() > 204800; }
  uint8_t* catalogue(int side) { return bytes.data() + offsetOf(doubleSided(), side, 0); }

  // name: up to 7 bytes as stored, space-filled; dir: the byte as stored (bit 7 is the lock).
  // load, exec, length: 18 bits; start: 10 bits.
  void add(int side, const std::string& name, uint8_t dir, uint32_t load, uint32_t exec,
           uint32_t length, uint32_t start) {
    addEntry(catalogue(side), name, dir, load, exec, length, start);
  }
  // The whole byte 6 of sector 1: the boot option in bits 4-5, sector count bits in 0-1.
  void setByte6(int side, uint8_t value) { catalogue(side)[kSector + 6] = value; }

  Bytes bytes;
};

// Strips the "Oxbel: " prefix and the 80-column wrapping from console diagnostics.
std::string unwrapped(const std::string& err) {
  std::string text;
  std::istringstream lines(err);
  for (std::string line; std::getline(lines, line);) {
    if (line.rfind("Oxbel: ", 0) == 0) line = line.substr(7);
    if (line.empty()) continue;
    text += (text.empty() ? "" : " ") + line;
  }
  return text;
}

std::string fileLine(int drive, const std::string& acorn, uint32_t load, uint32_t exec,
                     uint32_t length, uint32_t attr) {
  std::string head = ":" + std::to_string(drive) + "." + acorn;
  head.resize(std::max<size_t>(head.size(), 13), ' ');
  char tail[64];
  std::snprintf(tail, sizeof tail, " load %08X exec %08X size %06X attr %02X\n", load, exec, length,
                attr);
  return head + tail;
}

std::string zeroLine(int drive, const std::string& acorn, uint32_t missing, uint32_t length) {
  return "File ':" + std::to_string(drive) + "." + acorn + "': " + std::to_string(missing) +
         " of " + std::to_string(length) +
         " bytes lie beyond the end of the image and are written as zeros\n";
}

std::string header(const std::string& image, const std::string& volume) {
  return "Unpacking '" + image + "' to volume '" + volume + "'\n\n";
}

struct Outcome {
  bool ok = false;
  std::string out;
  std::string err;
};

Outcome unpack(Server& server, const std::string& image, const std::string& volume) {
  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
  Outcome outcome;
  outcome.ok = server.unpackDiscImage(image, volume);
  outcome.out = testing::internal::GetCapturedStdout();
  outcome.err = testing::internal::GetCapturedStderr();
  return outcome;
}

class Unpack : public testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(rig.start()); }

  std::string save(const DiscImage& image, const std::string& name = "disc.img") {
    std::string path = rig.root() + "/" + name;
    writeFile(path, image.bytes);
    return path;
  }
  std::string volume(const std::string& name) { return rig.volumesDir() + "/" + name; }

  Rig rig;
};

TEST_F(Unpack, CatalogueFieldsAreDecodedBitByBit) {
  DiscImage image(204800);
  struct Entry {
    std::string name;
    uint8_t dir;
    uint32_t load, exec, length, start;
    std::string line;  // the console line
    std::string host;  // the host file name
    uint32_t wantLoad, wantExec, wantAttr;
  };
  const char hiB = static_cast<char>('B' | 0x80), hiG = static_cast<char>('G' | 0x80);
  const char hiSpace = static_cast<char>(' ' | 0x80);
  const std::vector<Entry> entries = {
      // Bits 16 and 17 both set: an I/O processor address; bit 7 of the directory: locked.
      {"FRED", '$' | 0x80, 0x31900, 0x38023, 0x1A0, 2,
       ":0.$.FRED     load FFFF1900 exec FFFF8023 size 0001A0 attr 08", "_doFRED", 0xFFFF1900,
       0xFFFF8023, 8},
      // Bit 7 of name bytes is dropped; only bit 16 or only bit 17 leaves the address as it is;
      // a length with bit 17 spans several transfer-buffer pieces.
      {std::string{hiB, 'I', hiG}, 'B', 0x11900, 0x28023, 0x20F58, 10,
       ":0.B.BIG      load 00011900 exec 00028023 size 020F58 attr 00", "BBIG", 0x11900, 0x28023,
       0},
      // Seven characters, a start sector with bit 8, a length with bit 16.
      {"ABCDEFG", '$', 0x3FFFF, 0x2FFFF, 0x10040, 0x1F4,
       ":0.$.ABCDEFG  load FFFFFFFF exec 0002FFFF size 010040 attr 00", "_doABCDEFG", 0xFFFFFFFF,
       0x2FFFF, 0},
      // The name ends at its first space; start sector bits 8 and 9.
      {"X Y", '!', 0x30000, 0, 0x100, 0x31E,
       ":0.!.X        load FFFF0000 exec 00000000 size 000100 attr 00", "_xmX", 0xFFFF0000, 0, 0},
      // A name that ends at a space with bit 7 set, at a control character.
      {std::string("AB") + hiSpace + "CD", 'C', 0x1900, 0x8023, 0x123, 20,
       ":0.C.AB       load 00001900 exec 00008023 size 000123 attr 00", "CAB", 0x1900, 0x8023, 0},
      {"Q\x05Z", 'q', 0x1900, 0x1900, 1, 21,
       ":0.q.Q        load 00001900 exec 00001900 size 000001 attr 00", "qQ", 0x1900, 0x1900, 0},
      // A name that starts with a space is the directory alone; a zero-length file whose start
      // sector lies past the image reads nothing.
      {"", 'W' | 0x80, 0, 0, 0, 0x3FF,
       ":0.W.         load 00000000 exec 00000000 size 000000 attr 08", "W", 0, 0, 8},
  };
  for (const Entry& e : entries) image.add(0, e.name, e.dir, e.load, e.exec, e.length, e.start);
  // Boot option 2 in bits 4-5; bits 0-1 are the disc's sector count, not the option.
  image.setByte6(0, 0x23);
  std::string path = save(image);

  Outcome o = unpack(rig.server(), path, "NEW");
  EXPECT_TRUE(o.ok);
  EXPECT_EQ(o.err, "");
  std::string lines;
  for (const Entry& e : entries) lines += e.line + "\n";
  EXPECT_EQ(o.out, header(path, "NEW") + lines + "\n");

  std::set<std::string> expected;
  for (const Entry& e : entries) {
    std::string host = volume("NEW") + "/0/" + e.host;
    ASSERT_TRUE(exists(host)) << e.line;
    EXPECT_EQ(readFile(host), fileBytes(image.bytes, false, 0, e.start, e.length)) << e.line;
    EXPECT_EQ(readFile(host + ".lea"), wordsOf({e.wantLoad, e.wantExec, e.wantAttr})) << e.line;
    expected.insert(e.host);
    expected.insert(e.host + ".lea");
  }
  EXPECT_EQ(namesIn(volume("NEW") + "/0"), expected);
  EXPECT_TRUE(namesIn(volume("NEW") + "/2").empty());
  EXPECT_EQ(readFile(volume("NEW") + "/BootOpt"), (Bytes{2, 3, 3, 3, 3, 3, 3, 3}));
  EXPECT_EQ(readFile(volume("NEW") + "/FnTrans"), Bytes{1});
}

TEST_F(Unpack, TheSizeAloneDecidesTheSides) {
  // 204800 bytes is one side, even where a second catalogue could lie at 2560; one byte more
  // is two sides, the second catalogue at 2560.
  for (size_t size : {size_t{204800}, size_t{204801}}) {
    DiscImage image(size);
    bool two = size > 204800;
    std::fill_n(image.bytes.begin(), 512, 0);
    std::fill_n(image.bytes.begin() + 2560, 512, 0);
    image.add(0, "A", '$', 0x1900, 0x1900, 600, 2);
    image.setByte6(0, 0x10);
    // Written where a double-sided image keeps side 1's catalogue.
    uint8_t* second = image.bytes.data() + 2560;
    second[8] = 'B';
    for (int i = 1; i < 8; ++i) second[8 + i] = ' ';
    second[15] = '$';
    second[256 + 5] = 8;
    second[256 + 6] = 0x20;
    second[256 + 12] = 0x10;  // length 16
    second[256 + 15] = 2;     // start sector 2
    std::string path = save(image);

    Outcome o = unpack(rig.server(), path, "NEW");
    ASSERT_TRUE(o.ok) << size;
    std::string lines = fileLine(0, "$.A", 0x1900, 0x1900, 600, 0);
    if (two) lines += fileLine(2, "$.B", 0, 0, 16, 0);
    EXPECT_EQ(o.out, header(path, "NEW") + lines + "\n") << size;
    EXPECT_EQ(readFile(volume("NEW") + "/0/_doA"), fileBytes(image.bytes, two, 0, 2, 600));
    if (two) {
      EXPECT_EQ(readFile(volume("NEW") + "/2/_doB"), fileBytes(image.bytes, true, 1, 2, 16));
      EXPECT_EQ(readFile(volume("NEW") + "/BootOpt"), (Bytes{1, 3, 2, 3, 3, 3, 3, 3}));
    } else {
      EXPECT_TRUE(namesIn(volume("NEW") + "/2").empty());
      EXPECT_EQ(readFile(volume("NEW") + "/BootOpt"), (Bytes{1, 3, 3, 3, 3, 3, 3, 3}));
    }
    // The next size makes the volume afresh, so that nothing is emptied.
    fs::remove_all(volume("NEW"));
  }
}

TEST_F(Unpack, DoubleSidedFilesFollowTheirSideAcrossTracks) {
  DiscImage image(409600);
  struct Entry {
    int side;
    std::string name;
    uint32_t length, start;
  };
  const std::vector<Entry> entries = {
      {0, "CROSS", 3000, 7},           // the rest of track 0, then track 1
      {0, "LONG", 0x10040, 300},       // 257 sectors over 27 tracks, length bit 16
      {1, "THREE", 2 * 2560 + 5, 13},  // three tracks of side 1
      {1, "HIGH", 600, 0x2A5},         // start sector bits 8-9 on side 1
      {1, "ONE", 256, 9},              // the last sector of a track exactly
  };
  for (const Entry& e : entries) image.add(e.side, e.name, '$', 0x1900, 0x8023, e.length, e.start);
  image.setByte6(0, 0x10);
  image.setByte6(1, 0x00);
  std::string path = save(image);

  Outcome o = unpack(rig.server(), path, "NEW");
  ASSERT_TRUE(o.ok);
  std::string lines;
  for (const Entry& e : entries) {
    lines += fileLine(2 * e.side, "$." + e.name, 0x1900, 0x8023, e.length, 0);
    EXPECT_EQ(readFile(volume("NEW") + "/" + std::to_string(2 * e.side) + "/_do" + e.name),
              fileBytes(image.bytes, true, e.side, e.start, e.length))
        << e.name;
  }
  EXPECT_EQ(o.out, header(path, "NEW") + lines + "\n");
  EXPECT_EQ(readFile(volume("NEW") + "/BootOpt"), (Bytes{1, 3, 0, 3, 3, 3, 3, 3}));
}

TEST_F(Unpack, FileDataPastTheEndOfTheImageIsWrittenAsZeros) {
  // Each image ends inside the sector after PART's first: a single-sided one 184 bytes into
  // sector 11, a double-sided one 100 bytes into side 0's sector 401 (track 40).
  for (size_t size : {size_t{3000}, size_t{204800 + 256 + 100}}) {
    DiscImage image(size);
    bool two = image.doubleSided();
    uint32_t cut = two ? 401 : 11;
    image.add(0, "PART", '$', 0, 0, 600, cut - 1);
    image.add(0, "GONE", '$', 0, 0, 300, cut + 9);
    image.add(0, "EMPTY", '$', 0, 0, 0, cut + 9);
    std::string path = save(image);

    Outcome o = unpack(rig.server(), path, "NEW");
    ASSERT_TRUE(o.ok) << size;
    Bytes part = fileBytes(image.bytes, two, 0, cut - 1, 600);
    uint32_t present = static_cast<uint32_t>(size - offsetOf(two, 0, cut - 1));
    ASSERT_EQ(present, two ? 356u : 440u);
    EXPECT_EQ(o.out, header(path, "NEW") + fileLine(0, "$.PART", 0, 0, 600, 0) +
                         zeroLine(0, "$.PART", 600 - present, 600) +
                         fileLine(0, "$.GONE", 0, 0, 300, 0) + zeroLine(0, "$.GONE", 300, 300) +
                         fileLine(0, "$.EMPTY", 0, 0, 0, 0) + "\n")
        << size;
    EXPECT_EQ(readFile(volume("NEW") + "/0/_doPART"), part) << size;
    EXPECT_EQ(readFile(volume("NEW") + "/0/_doGONE"), Bytes(300, 0)) << size;
    EXPECT_EQ(readFile(volume("NEW") + "/0/_doEMPTY"), Bytes{}) << size;
    fs::remove_all(volume("NEW"));
  }
}

TEST_F(Unpack, AnImageTooShortForItsCatalogueChangesNothing) {
  rig.makeVolume("NEW");
  writeFile(volume("NEW") + "/0/_doOLD", "old");
  for (size_t size : {size_t{0}, size_t{511}}) {
    DiscImage image(size < 512 ? 512 : size);
    image.bytes.resize(size);
    std::string path = save(image);
    Outcome o = unpack(rig.server(), path, "NEW");
    EXPECT_FALSE(o.ok);
    EXPECT_EQ(o.out, "");
    EXPECT_EQ(unwrapped(o.err),
              "error: Disc image '" + path + "' is too short to hold the catalogue of side 0");
    EXPECT_TRUE(exists(volume("NEW") + "/0/_doOLD"));
    EXPECT_FALSE(exists(volume("NEW") + "/BootOpt"));
  }
}

TEST_F(Unpack, AnEmptyCatalogueEmptiesDrivesZeroAndTwo) {
  rig.makeVolume("NEW", "0123");
  for (const char* file : {"/0/_doA", "/0/_doA.lea", "/2/_doB", "/1/_doC", "/3/_doD"})
    writeFile(volume("NEW") + file, "x");
  fs::create_directories(volume("NEW") + "/0/sub/deeper");
  DiscImage image(512);
  std::string path = save(image);

  Outcome o = unpack(rig.server(), path, "NEW");
  EXPECT_TRUE(o.ok);
  EXPECT_EQ(o.out,
            "Unpacking onto volume 'NEW' empties its drives 0 and 2 (the image has no side for "
            "drive 2)\n" +
                header(path, "NEW") + "\n");
  EXPECT_TRUE(namesIn(volume("NEW") + "/0").empty());
  EXPECT_TRUE(namesIn(volume("NEW") + "/2").empty());
  // Drives the image does not hold are left alone.
  EXPECT_TRUE(exists(volume("NEW") + "/1/_doC"));
  EXPECT_TRUE(exists(volume("NEW") + "/3/_doD"));
  EXPECT_EQ(readFile(volume("NEW") + "/BootOpt"), (Bytes{0, 3, 3, 3, 3, 3, 3, 3}));
  EXPECT_EQ(readFile(volume("NEW") + "/FnTrans"), Bytes{1});
}

// The directory byte is kept in the file's name as it is, but the console shows bytes that would
// drive the terminal (escape, bell, return, shift out, backspace, delete) escaped.
TEST_F(Unpack, ControlBytesOfTheCatalogueReachTheConsoleEscaped) {
  DiscImage image(8192);
  const uint8_t dirs[] = {0x1B, 0x07, 0x0D, 0x0E, 0x08, 0x7F};
  for (uint8_t dir : dirs) image.add(0, "A", dir, 0, 0, 1, 2);
  std::string path = save(image, std::string("disc\x1B[2J.img"));
  Outcome o = unpack(rig.server(), path, "NEW");
  ASSERT_TRUE(o.ok);
  std::string lines;
  for (const char* dir : {"1B", "07", "0D", "0E", "08", "7F"})
    lines += std::string(":0.\\x") + dir + ".A" + std::string(7, ' ') +
             " load 00000000 exec 00000000 size 000001 attr 00\n";
  std::string shownPath = path.substr(0, path.size() - 8) + "\\x1B[2J.img";
  EXPECT_EQ(o.out, header(shownPath, "NEW") + lines + "\n");
}

TEST_F(Unpack, TheLastOfTwoEntriesWithOneNameWins) {
  DiscImage image(8192);
  image.add(0, "SAME", '$', 0x1111, 0x2222, 700, 2);
  image.add(0, "SAME", '$' | 0x80, 0x3333, 0x4444, 50, 10);
  std::string path = save(image);
  Outcome o = unpack(rig.server(), path, "NEW");
  ASSERT_TRUE(o.ok);
  EXPECT_EQ(o.out, header(path, "NEW") + fileLine(0, "$.SAME", 0x1111, 0x2222, 700, 0) +
                       fileLine(0, "$.SAME", 0x3333, 0x4444, 50, 8) + "\n");
  EXPECT_EQ(readFile(volume("NEW") + "/0/_doSAME"), fileBytes(image.bytes, false, 0, 10, 50));
  EXPECT_EQ(readFile(volume("NEW") + "/0/_doSAME.lea"), wordsOf({0x3333, 0x4444, 8}));
}

// The side's title (sector 0 bytes 0-7, sector 1 bytes 0-3) and cycle (sector 1 byte 4) are
// kept in Titles; the lines of the drives the image does not touch stay.
TEST_F(Unpack, TheTitleAndCycleOfTheSideAreKeptBesideTheOtherDrives) {
  rig.makeVolume("NEW", "0123");
  writeFile(volume("NEW") + "/Titles", "0 99 OLD\n3 12 KEEP ME\n");
  DiscImage image(4096);
  std::memcpy(image.catalogue(0), "GAMES DI", 8);
  std::memcpy(image.catalogue(0) + kSector, "SC 1", 4);
  image.catalogue(0)[kSector + 4] = 0x42;
  std::string path = save(image);
  ASSERT_TRUE(unpack(rig.server(), path, "NEW").ok);
  EXPECT_EQ(readFile(volume("NEW") + "/Titles"), bytesOf("0 42 GAMES DISC 1\n3 12 KEEP ME\n"));
}

TEST_F(Unpack, AnEmptyVolumeNameIsTheQuickyVolume) {
  DiscImage image(4096);
  image.add(0, "Q", '$', 0, 0, 10, 2);
  std::string path = save(image);
  Outcome o = unpack(rig.server(), path, "");
  ASSERT_TRUE(o.ok);
  // The quicky volume is always there: its drives are emptied, as the console says.
  const std::string start =
      "Unpacking onto volume '_' empties its drives 0 and 2 (the image has no side for drive 2)\n" +
      header(path, "_");
  EXPECT_EQ(o.out.substr(0, start.size()), start);
  EXPECT_EQ(readFile(rig.drive("_", 0) + "/_doQ"), fileBytes(image.bytes, false, 0, 2, 10));
}

TEST_F(Unpack, AnImageThatCannotBeReadIsReported) {
  const std::string missing = rig.root() + "/no-such.ssd";
  const std::string directory = rig.root() + "/a-directory.ssd";
  fs::create_directory(directory);
  struct Case {
    std::string image, error;
  };
  for (const Case& c :
       {Case{missing, "error: File '" + missing + "' doesn't exist"},
        Case{directory, "error: Cannot open file '" + directory + "' for reading"}}) {
    Outcome o = unpack(rig.server(), c.image, "NEW");
    EXPECT_FALSE(o.ok) << c.image;
    EXPECT_EQ(o.out, "") << c.image;
    EXPECT_EQ(unwrapped(o.err), c.error);
    EXPECT_FALSE(exists(volume("NEW"))) << c.image;
  }
}

TEST_F(Unpack, AVolumeThatCannotBeMadeStopsAtTheFirstFile) {
  DiscImage image(4096);
  image.add(0, "A", '$', 0, 0, 10, 2);
  std::string path = save(image);
  Outcome o = unpack(rig.server(), path, "absent/NEW");
  EXPECT_FALSE(o.ok);
  EXPECT_EQ(o.out, header(path, "absent/NEW"));
  EXPECT_EQ(unwrapped(o.err),
            "error: Cannot open file '" + volume("absent/NEW") + "/0/_doA' for writing");
  EXPECT_FALSE(exists(volume("absent")));
}

// System calls that fail on demand for one host file: its data or its sidecar cannot take its
// name, as when the disc fills up while the file is written.
class FailingCalls : public SystemCalls {
 public:
  std::string failData, failInfo;

  int linkat(int fromDir, const char* from, int toDir, const char* to, int flags) override {
    if (fails(to)) return failure();
    return SystemCalls::linkat(fromDir, from, toDir, to, flags);
  }
  int rename(const char* from, const char* to) override {
    if (fails(to)) return failure();
    return SystemCalls::rename(from, to);
  }

 private:
  bool fails(const char* to) const {
    const std::string target(to);
    return (!failData.empty() && target.ends_with(failData)) ||
           (!failInfo.empty() && target.ends_with(failInfo + ".lea"));
  }
  static int failure() {
    errno = ENOSPC;
    return -1;
  }
};

TEST_F(Unpack, AFailedWriteStopsWithNothingHalfMade) {
  DiscImage image(204800);
  image.add(0, "A", '$', 0x1900, 0x8023, 300, 2);
  image.add(0, "SMALL", '$', 0, 0, 10, 4);
  image.add(0, "BIG", '$', 0, 0, 0x20000, 10);
  image.add(0, "Z", '$', 0, 0, 10, 5);
  std::string path = save(image);
  struct Case {
    std::string data, info;
    std::string failing;
  };
  for (const Case& c : {Case{"/_doSMALL", "", "_doSMALL"}, Case{"/_doBIG", "", "_doBIG"},
                        Case{"", "/_doSMALL", "_doSMALL"}}) {
    MemoryStream stream;
    StreamLink link(stream);
    FailingCalls calls;
    Server server(rig.settings, link);
    server.useSystemCalls(calls);
    ASSERT_TRUE(server.start());
    calls.failData = c.data;
    calls.failInfo = c.info;
    Outcome o = unpack(server, path, "NEW");
    EXPECT_FALSE(o.ok) << c.failing;
    EXPECT_EQ(unwrapped(o.err),
              "error: Cannot open file '" + volume("NEW") + "/0/" + c.failing + "' for writing");
    // What was unpacked before stays; the failing file leaves nothing; nothing after it.
    std::set<std::string> files = namesIn(volume("NEW") + "/0");
    EXPECT_TRUE(files.count("_doA") && files.count("_doA.lea")) << c.failing;
    EXPECT_FALSE(files.count(c.failing) || files.count(c.failing + ".lea")) << c.failing;
    EXPECT_FALSE(files.count("_doZ")) << c.failing;
    EXPECT_FALSE(exists(volume("NEW") + "/BootOpt")) << c.failing;
  }
}

TEST_F(Unpack, AnotherUnpackSchemeNamesFilesByItsTableAndRefusesUnsafeNames) {
  rig.settings.unpackScheme = 0;
  DiscImage image(4096);
  image.add(0, "OK", '$', 0, 0, 10, 2);
  std::string path = save(image);
  Outcome o = unpack(rig.server(), path, "OLD");
  ASSERT_TRUE(o.ok);
  EXPECT_EQ(readFile(volume("OLD") + "/0/[OK"), fileBytes(image.bytes, false, 0, 2, 10));
  EXPECT_EQ(readFile(volume("OLD") + "/FnTrans"), Bytes{0});

  // Scheme 0 keeps "/", which would put the file in another directory.
  image.add(0, "A/B", '$', 0, 0, 10, 3);
  path = save(image);
  o = unpack(rig.server(), path, "OLD");
  EXPECT_FALSE(o.ok);
  EXPECT_EQ(unwrapped(o.err), "error: Cannot open file '" + volume("OLD") + "/0/[A/B' for writing");
  EXPECT_EQ(namesIn(volume("OLD") + "/0"), (std::set<std::string>{"[OK", "[OK.lea"}));
}

TEST(UnpackServing, TheNewVolumeCanBeSelected) {
  Rig rig;
  rig.startSession();
  DiscImage image(4096);
  image.add(0, "HELLO", '$', 0, 0, 10, 2);
  image.setByte6(0, 0x20);
  std::string path = rig.root() + "/disc.ssd";
  writeFile(path, image.bytes);
  ASSERT_TRUE(unpack(rig.server(), path, "NEW").ok);

  EXPECT_EQ(describe(rig.exchange(req::vol("NEW\r"))),
            textOf("Volume changed to 'NEW'\r\n") + " | " + byteOf(1));
  std::vector<Reply> replies = rig.exchange(req::readSession());
  ASSERT_EQ(replies.size(), 1u);
  EXPECT_EQ(replies[0].data[4], 2);  // drive 0's boot option, from the image
}

TEST(UnpackServing, UnpackingIntoTheCurrentVolumeRefreshesIt) {
  Rig rig;
  rig.startSession();
  DiscImage image(4096);
  image.setByte6(0, 0x10);
  std::string path = rig.root() + "/disc.ssd";
  writeFile(path, image.bytes);
  ASSERT_TRUE(unpack(rig.server(), path, "OxBoot").ok);
  std::vector<Reply> replies = rig.exchange(req::readSession());
  ASSERT_EQ(replies.size(), 1u);
  EXPECT_EQ(replies[0].data[4], 1);
}

TEST(UnpackProgram, UnpacksAndExitsWithMinusX) {
  ASSERT_TRUE(dfsFolderPresent());
  ProgramDir dir;
  fs::copy_file(kDfsDir + "/demo.ssd", dir.path() + "/demo.ssd");
  ProgramResult result = dir.run({"-x", "GAME@demo.ssd"});
  EXPECT_EQ(result.exitCode, 0);
  EXPECT_EQ(result.err, "");
  EXPECT_EQ(result.out,
            kBanner + settingsLines() + "\n" + "Unpacking ...\n\n" + header("demo.ssd", "GAME") +
                fileLine(0, "$.Code", 0x1100, 0x1100, 0x8A0, 0) +
                fileLine(0, "$.!Boot", 0, 0xFFFFFFFF, 0x11, 0) + "\n" + "Exiting ...\n\n");
  std::string drive = dir.path() + "/volumes/GAME/0";
  EXPECT_EQ(namesIn(drive),
            (std::set<std::string>{"_doCode", "_doCode.lea", "_do_xmBoot", "_do_xmBoot.lea"}));
  EXPECT_EQ(readFile(drive + "/_do_xmBoot.lea"), wordsOf({0, 0xFFFFFFFF, 0}));
}

TEST(UnpackRealImages, EveryFileMatchesTheIndependentListing) {
  ASSERT_TRUE(dfsFolderPresent());
  const std::string& dfs = kDfsDir;
  std::vector<ListedImage> images = readListing(dfs + "/catalogues.txt");
  ASSERT_EQ(images.size(), 11u);
  size_t entries = 0, cut = 0;
  for (const ListedImage& listed : images)
    for (const ListedSide& side : listed.side)
      for (const ListedEntry& e : side.entries) {
        ++entries;
        cut += e.pastEnd != 0;
      }
  ASSERT_EQ(entries, 183u);
  ASSERT_EQ(cut, 4u);
  for (ListedImage& listed : images) {
    SCOPED_TRACE(listed.name);
    // Irq-Timing.ssd claims a disc of 0 sectors: its entries are unpacked as their fields say.
    Rig rig;
    ASSERT_TRUE(rig.start());
    const std::string path = dfs + "/" + listed.name;
    Bytes bytes = readFile(path);
    // The listing took the sides by the size; the unpacker takes them by the extension. The
    // one .dsd the listing took as one side (a formatted blank of 12 sectors) has an empty
    // catalogue on its second side, the first's twin.
    const bool two = listed.name.ends_with(".dsd");
    ASSERT_EQ(listed.side.size(), static_cast<size_t>(listed.sides));
    if (two && listed.sides == 1) {
      ASSERT_EQ(bytes.size(), 3072u);
      ASSERT_TRUE(std::equal(bytes.begin(), bytes.begin() + 512, bytes.begin() + 2560));
      listed.side.push_back(listed.side[0]);
      listed.sides = 2;
    }
    ASSERT_EQ(listed.sides, two ? 2 : 1);

    Outcome o = unpack(rig.server(), path, "REAL");
    EXPECT_TRUE(o.ok);
    EXPECT_EQ(o.err, "");
    std::string lines;
    Bytes options(8, 3);
    std::string titles;
    for (int s = 0; s < listed.sides; ++s) {
      const int drive = 2 * s;
      options[drive] = static_cast<uint8_t>(listed.side[s].boot);
      // Each side's title and cycle number, kept in the volume's Titles file.
      if (!listed.side[s].title.empty() || listed.side[s].cycle != 0) {
        char head[16];
        std::snprintf(head, sizeof head, "%d %02X ", drive, listed.side[s].cycle & 0xFF);
        titles += head + listed.side[s].title + "\n";
      }
      std::set<std::string> hostNames;
      for (const ListedEntry& e : listed.side[s].entries) {
        SCOPED_TRACE(e.name);
        uint32_t attr = e.locked ? 8 : 0;
        lines += fileLine(drive, e.name, e.load, e.exec, e.length, attr);
        if (e.pastEnd != 0) lines += zeroLine(drive, e.name, e.pastEnd, e.length);
        std::string host =
            rig.drive("REAL", drive) + "/" + volumes::acornToHost(volumes::kHostNames, e.name);
        hostNames.insert(host);
        ASSERT_TRUE(exists(host));
        Bytes want = fileBytes(bytes, two, s, e.start, e.length);
        EXPECT_EQ(readFile(host), want);
        EXPECT_EQ(readFile(host + ".lea"), wordsOf({e.load, e.exec, attr}));
      }
      EXPECT_EQ(namesIn(rig.drive("REAL", drive)).size(), 2 * hostNames.size());
    }
    if (listed.sides == 1) {
      EXPECT_TRUE(namesIn(rig.drive("REAL", 2)).empty());
    }
    EXPECT_EQ(o.out, header(path, "REAL") + lines + "\n");
    EXPECT_EQ(readFile(rig.volumesDir() + "/REAL/BootOpt"), options);
    EXPECT_EQ(readFile(rig.volumesDir() + "/REAL/FnTrans"), Bytes{1});
    // The listing leaves out a title's trailing spaces; the file keeps them.
    auto trimmed = [](std::string text) {
      for (size_t at; (at = text.find(" \n")) != std::string::npos;) text.erase(at, 1);
      return text;
    };
    const Bytes kept = readFile(rig.volumesDir() + "/REAL/Titles");
    EXPECT_EQ(trimmed(std::string(kept.begin(), kept.end())), trimmed(titles));
  }
}

TEST(UnpackRealImages, TheCutImageHasZeroFilledTails) {
  // Welcome-cut70000.ssd is the first 70,000 bytes of Welcome.ssd: every file lies in the whole
  // image at the same place, and the cut one holds its bytes up to the cut and zeros after.
  ASSERT_TRUE(dfsFolderPresent());
  const std::string& dfs = kDfsDir;
  Bytes whole = readFile(dfs + "/Welcome.ssd");
  Rig rig;
  ASSERT_TRUE(rig.start());
  ASSERT_TRUE(unpack(rig.server(), dfs + "/Welcome-cut70000.ssd", "CUT").ok);
  // W.POEM: 9572 bytes from sector 248 (offset 63488); 6512 of them before the cut.
  Bytes poem = readFile(rig.drive("CUT", 0) + "/WPOEM");
  ASSERT_EQ(poem.size(), 9572u);
  EXPECT_TRUE(std::equal(poem.begin(), poem.begin() + 6512, whole.begin() + 63488));
  EXPECT_EQ(Bytes(poem.begin() + 6512, poem.end()), Bytes(3060, 0));
  EXPECT_EQ(readFile(rig.drive("CUT", 0) + "/_docontent"), Bytes(944, 0));
}

}  // namespace
}  // namespace oxbel::test
