// The .inf reader on every dialect in use and the two lines the writer makes; the real folders
// of other people's tools imported and checked against an independent reader's listing.
#include "tool/Inf.h"

#include <gtest/gtest.h>

#include <fstream>
#include <set>
#include <sstream>

#include "tests/support/TestData.h"
#include "tests/tool/VolumeRig.h"

namespace oxbel::test {
namespace {

namespace fs = std::filesystem;

// Checks the sidecar code from both ends: single lines are read, written and read back in memory,
// then folders of test data are imported through the tool. readText hands a string to the reader
// as bytes, and the reader tests compare the fields of the record it returns. For the import,
// readExpected turns expected.txt into the lines that cat should print, and each folder is
// imported into a volume of its own, listed and fetched file by file. The files listed, the notes
// printed and the data must all agree.
inf::Reading readText(const std::string& text) {
  return inf::read(reinterpret_cast<const uint8_t*>(text.data()), text.size());
}

TEST(InfReader, ReadsEveryDialect) {
  struct Case {
    const char* line;
    const char* name;
    uint32_t load, exec;
    int length;  // -1: none
    bool locked;
    int crc;  // -1: none
    int boot;
  };
  // A name without a directory gets $. A single address serves as both load and execution address.
  // Six digits beginning with FF are extended, so FF1900 is FFFF1900, but FE1900 stays 00FE1900.
  // The length is hexadecimal: 10 is 16 bytes. A lock may be a word, L or an attribute number: 08
  // locks, 03 does not. What follows the first line or NEXT is not read.
  const Case cases[] = {
      {"$.MENU    FFFF0E00 FFFF8023  CRC=8EA4", "$.MENU", 0xFFFF0E00, 0xFFFF8023, -1, false, 0x8EA4,
       -1},
      {"S.FONT 3000\n", "S.FONT", 0x3000, 0x3000, -1, false, -1, -1},
      {"$.!BOOT 00000 0000\r\nsecond line 1234", "$.!BOOT", 0, 0, -1, false, -1, -1},
      {"$.X FF1900 FF8023 1D2\n\r", "$.X", 0xFFFF1900, 0xFFFF8023, 0x1D2, false, -1, -1},
      {"$.X\t\tFE1900  \t 8023 10 L   ", "$.X", 0xFE1900, 0x8023, 0x10, true, -1, -1},
      {"X 1 2 3 Locked", "$.X", 1, 2, 3, true, -1, -1},
      {"X 1 2 3 locked", "$.X", 1, 2, 3, true, -1, -1},
      {"X 1 2 3 08", "$.X", 1, 2, 3, true, -1, -1},
      {"X 1 2 3 03", "$.X", 1, 2, 3, false, -1, -1},
      {"X 1 2 3 CRC=A116", "$.X", 1, 2, 3, false, 0xA116, -1},
      {"!.README FFFFFFFF FFFFFFFF", "!.README", 0xFFFFFFFF, 0xFFFFFFFF, -1, false, -1, -1},
      {"\"$.A%20B\" 1900 8023", "$.A B", 0x1900, 0x8023, -1, false, -1, -1},
      {"$.!BOOT 0 0 10 OPT4=3", "$.!BOOT", 0, 0, 0x10, false, -1, 3},
      {"$.!BOOT 0 0 10 OPT=2 CRC=0001", "$.!BOOT", 0, 0, 0x10, false, 1, 2},
      {"$.A 1 2 3 NEXT $.B 4 5 6 L", "$.A", 1, 2, 3, false, -1, -1},
      {"ABCDEF 12345678", "$.ABCDEF", 0x12345678, 0x12345678, -1, false, -1, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    inf::Reading reading = readText(c.line);
    EXPECT_FALSE(reading.empty);
    EXPECT_EQ(reading.problem, "");
    const inf::Record& r = reading.record;
    EXPECT_EQ(r.acornName, c.name);
    EXPECT_EQ(r.load, c.load);
    EXPECT_EQ(r.exec, c.exec);
    // Flag and value are folded into one number, -1 meaning absent, so the value is looked at only
    // when the flag is set.
    EXPECT_EQ(r.hasLength ? static_cast<int>(r.length) : -1, c.length);
    EXPECT_EQ(r.locked, c.locked);
    EXPECT_EQ(r.hasCrc ? r.crc : -1, c.crc);
    EXPECT_EQ(r.bootOption, c.boot);
  }
}

TEST(InfReader, TellsEmptyAndUnusableSidecars) {
  EXPECT_TRUE(readText("").empty);
  // Only the first line counts: it is blank, so the sidecar is empty even though the second line
  // would be usable.
  EXPECT_TRUE(readText("  \t \r\n$.X 1 2").empty);
  // Nine hexadecimal digits do not fit in 32 bits.
  EXPECT_NE(readText("$.X 123456789 2").problem, "");
  // The opening quote is not closed.
  EXPECT_NE(readText("\"$.X 1 2").problem, "");
  EXPECT_EQ(readText("$.X 1 2 3 WHAT").notes.size(), 1u);
}

TEST(InfWriter, WritesBothStylesAndReadsThemBack) {
  EXPECT_EQ(inf::write(inf::Style::kStandard, "$.A", 0x1900, 0xFFFF8023, 0x12, false, 0),
            "$.A 00001900 FFFF8023 00000012\n");
  EXPECT_EQ(inf::write(inf::Style::kStandard, "$.A", 0x1900, 0x8023, 0x12, true, 0),
            "$.A 00001900 00008023 00000012 Locked\n");
  // The Tube host style writes a CRC and no length. FFFF1900 shortens to FF1900, since the reader
  // extends the FF again. 00FF1234 below must keep eight digits, or it would be read back as
  // FFFF1234.
  EXPECT_EQ(inf::write(inf::Style::kTubeHost, "$.A", 0xFFFF1900, 0x8023, 0x12, true, 0xA116),
            "$.A FF1900 008023 Locked CRC=A116\n");
  EXPECT_EQ(inf::write(inf::Style::kTubeHost, "$.A", 0xFF1234, 0x12345678, 0x12, false, 0xB),
            "$.A 00FF1234 12345678  CRC=000B\n");
  for (inf::Style style : {inf::Style::kStandard, inf::Style::kTubeHost})
    for (uint32_t address : {0u, 0x1900u, 0xFEFFFFu, 0xFF0000u, 0xFFFF0000u, 0x12345678u}) {
      // address ^ 1 makes the two addresses differ, so swapping them would show.
      std::string line = inf::write(style, "D.NAME", address, address ^ 1, 7, true, 0x1234);
      inf::Record r = readText(line).record;
      EXPECT_EQ(r.acornName, "D.NAME");
      EXPECT_EQ(r.load, address) << line;
      EXPECT_EQ(r.exec, address ^ 1) << line;
      EXPECT_TRUE(r.locked);
    }
  // 31C3 is the usual check value of CRC-16/XMODEM for these nine digits.
  EXPECT_EQ(inf::crc16(reinterpret_cast<const uint8_t*>("123456789"), 9), 0x31C3);
  // A character the host name cannot keep becomes # and its two hexadecimal digits: / is 2F. A dot
  // is replaced at the start, at the end or before INF, where the name would look like a sidecar;
  // a blank only at the end.
  EXPECT_EQ(inf::hostNameOf("$.A/B"), "$.A#2FB");
  EXPECT_EQ(inf::hostNameOf(".x"), "#2Ex");
  EXPECT_EQ(inf::hostNameOf("$.A.INF"), "$.A#2EINF");
  // What Windows, FAT and SMB shares cannot hold in a name.
  EXPECT_EQ(inf::hostNameOf("$.A\\B:C*D?E\"F<G>H|I"), "$.A#5CB#3AC#2AD#3FE#22F#3CG#3EH#7CI");
  EXPECT_EQ(inf::hostNameOf(std::string("$.\x01X\x7F", 5)), "$.#01X#7F");
  EXPECT_EQ(inf::hostNameOf("$.END "), "$.END#20");
  EXPECT_EQ(inf::hostNameOf("$.END."), "$.END#2E");
  EXPECT_EQ(inf::hostNameOf("$.MID DLE"), "$.MID DLE");
}

// One line of expected.txt: host path, then either "no sidecar" or name, load, exec, length,
// lock and CRC check.
struct Expected {
  std::string folder;
  std::string file;
  // While this is false, catLine and crc stay empty.
  bool sidecar = false;
  std::string catLine;  // as the cat command lists the file
  std::string crc;      // "ok", "bad" or "-"
};

std::vector<Expected> readExpected() {
  std::ifstream in(kInfDir + "/expected.txt");
  std::vector<Expected> all;
  std::string line;
  while (std::getline(in, line)) {
    std::istringstream fields(line);
    std::string path, name, load, exec, length, lock, crc;
    fields >> path >> name;
    Expected e;
    fs::path p(path);
    e.folder = p.parent_path().string();
    e.file = p.filename().string();
    if (name != "no") {
      fields >> load >> exec >> length >> lock >> crc;
      e.sidecar = true;
      // Pads to the 12 columns of the listing; the max keeps a longer name from being cut.
      name.resize(std::max<size_t>(name.size(), 12), ' ');
      e.catLine = name + (lock == "L" ? "L" : " ") + " " + load + " " + exec + " " + length;
      e.crc = crc;
    }
    all.push_back(e);
  }
  return all;
}

TEST(InfImport, RealFoldersGiveWhatTheIndependentReaderLists) {
  ASSERT_TRUE(infFolderPresent());
  const std::vector<Expected> all = readExpected();
  // An expected.txt that could not be opened gives an empty list, and without this check the loops
  // below would pass having compared nothing.
  ASSERT_GE(all.size(), 18u);
  std::set<std::string> folders;
  for (const Expected& e : all) folders.insert(e.folder);
  for (const std::string& folder : folders) {
    SCOPED_TRACE(folder);
    TempDir dir;
    const std::string volumes = dir.path() + "/volumes";
    const std::string source = kInfDir + "/blitter-65xx-code/" + folder;
    ProgramResult imported = volumeTool(volumes, {"import", source, "V"});
    // A folder holding no file with a sidecar gives nothing to import, which is an error.
    const bool any = std::any_of(
        all.begin(), all.end(), [&](const Expected& e) { return e.folder == folder && e.sidecar; });
    if (!any) {
      EXPECT_EQ(imported.exitCode, 1);
      EXPECT_NE(imported.err.find("holds no file with a .inf sidecar"), std::string::npos);
      continue;
    }
    EXPECT_EQ(imported.exitCode, 0) << imported.err;
    EXPECT_EQ(imported.err, "");
    ProgramResult listed = volumeTool(volumes, {"cat", "V"});
    ASSERT_EQ(listed.exitCode, 0) << listed.err;
    // Held as a set, like wanted, so the order of the listing does not matter.
    std::set<std::string> lines;
    std::istringstream out(bootAndFiles(listed.out));
    std::string line;
    std::getline(out, line);
    EXPECT_EQ(line, "Boot option 0");
    while (std::getline(out, line)) lines.insert(line);
    std::set<std::string> wanted;
    for (const Expected& e : all) {
      if (e.folder != folder) continue;
      const std::string dataPath = source + "/" + e.file;
      const bool noted =
          imported.out.find("'" + dataPath + "' has no sidecar") != std::string::npos;
      EXPECT_EQ(noted, !e.sidecar) << e.file;
      if (!e.sidecar) continue;
      wanted.insert(e.catLine);
      const bool crcNoted =
          imported.out.find("'" + dataPath + ".inf' gives a CRC") != std::string::npos;
      // The note must appear for a CRC that does not match and be absent otherwise; the import
      // succeeds in both cases.
      EXPECT_EQ(crcNoted, e.crc == "bad") << e.file;
      // The data arrives unchanged.
      std::string acornName = e.catLine.substr(0, e.catLine.find(' '));
      ProgramResult got = volumeTool(volumes, {"get", "V", acornName, dir.path() + "/got"});
      ASSERT_EQ(got.exitCode, 0) << got.err;
      EXPECT_EQ(readFile(dir.path() + "/got"), readFile(dataPath)) << e.file;
    }
    // Equality also catches a file listed that expected.txt does not know of.
    EXPECT_EQ(lines, wanted);
  }
}

}  // namespace
}  // namespace oxbel::test
