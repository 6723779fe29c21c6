// OSFSC through real frames: *OPT 4 and 9, the end-of-file test and the catalogue.
#include <gtest/gtest.h>

#include <filesystem>
#include <set>

#include "common/Diagnostics.h"
#include "tests/support/Rig.h"

namespace oxbel::test {
namespace {

std::string fsc(Rig& rig, uint8_t a, uint8_t x, uint8_t y = 0) {
  return describe(rig.exchange(req::osfsc(a, x, y)));
}

TEST(Catalogue, TheExampleByteForByte) {
  Rig rig;
  rig.makeVolume("GAMES");
  rig.settings.defaultVolumeName = "GAMES";
  writeFile(rig.volumesDir() + "/GAMES/BootOpt", Bytes{3, 0, 0, 0, 0, 0, 0, 0});
  writeFile(rig.drive("GAMES", 0) + "/_doELITE", "elite");
  writeSidecar(rig.drive("GAMES", 0) + "/_doELITE", 0, 0, 8);
  writeFile(rig.drive("GAMES", 0) + "/ADATA", "data");
  rig.startSession();
  EXPECT_EQ(fsc(rig, 5, 0),
            "text Volume 'GAMES'\r\n"
            "Drive 0             Option 3 (Exec)\r\n"
            "Dir. :0.$           Lib. :0.$\r\n"
            "\r\n"
            "    ELITE    L        A.DATA      \r\n");
}

TEST(Catalogue, EmptyDrivesLongNamesAndOptionsOutOfRange) {
  Rig rig;
  writeFile(rig.volumesDir() + "/OxBoot/BootOpt", Bytes{2, 1, 0, 0, 0, 0, 0, 0});
  writeFile(rig.drive("OxBoot", 2) + "/_doAVERYLONGNAME", "");
  writeFile(rig.drive("OxBoot", 2) + "/_doB", "");
  rig.startSession();
  ASSERT_EQ(rig.exchange(req::restoreSession(2, '$', 0, 'L')).size(), 1u);
  // Drive 1 is served from directory 0, which is empty.
  EXPECT_EQ(fsc(rig, 5, 1),
            "text Volume 'OxBoot'\r\n"
            "Drive 1             Option 1 (Load)\r\n"
            "Dir. :2.$           Lib. :0.L\r\n"
            "\r\n"
            "\r\n");
  // A name longer than its field widens its entry.
  EXPECT_EQ(fsc(rig, 5, 2),
            "text Volume 'OxBoot'\r\n"
            "Drive 2             Option 0 (off)\r\n"
            "Dir. :2.$           Lib. :0.L\r\n"
            "\r\n"
            "    AVERYLONGNAME           B         \r\n");
  // A drive above 7 has drive 0's option; a stored option above 3 shows as its two low bits.
  EXPECT_TRUE(fsc(rig, 5, 200)
                  .starts_with("text Volume 'OxBoot'\r\nDrive 200             Option 2 (Run)\r\n"));
  writeFile(rig.volumesDir() + "/OxBoot/BootOpt", Bytes{7, 1, 0, 0, 0, 0, 0, 0});
  rig.startSession();
  EXPECT_TRUE(fsc(rig, 5, 0).starts_with(
      "text Volume 'OxBoot'\r\nDrive 0             Option 3 (Exec)\r\n"));
}

TEST(Catalogue, AnOverlongCatalogueIsCutAfterAWholeEntry) {
  Rig rig;
  // 20 bytes an entry: 3400 of them do not fit a 65,535-byte text reply.
  for (int i = 0; i < 3400; ++i)
    writeFile(rig.drive("OxBoot", 0) + "/_doF" + std::to_string(10000 + i), "");
  rig.startSession();
  testing::internal::CaptureStderr();
  std::vector<Reply> replies = rig.exchange(req::osfscCatalogue(0));
  std::string console = testing::internal::GetCapturedStderr();
  ASSERT_EQ(replies.size(), 1u);
  std::string text = replies[0].text();
  // Headings of 87 bytes, the first entry of 14, each further one of 20, the final CR LF.
  EXPECT_EQ(text.size(), 87u + 14 + 20 * 3271 + 2);
  EXPECT_TRUE(text.ends_with("        F13271    \r\n"));
  EXPECT_EQ(text.find("F13272"), std::string::npos);
  EXPECT_NE(console.find("Oxbel: error: Catalogue of drive 0 cut to 3272 of 3400 files"),
            std::string::npos)
      << console;
}

TEST(Fsc, EndOfFileTestOptionsAndUnknownFunctions) {
  Rig rig;
  rig.startSession();
  writeFile(hostFile(rig, "F"), "x");
  ASSERT_EQ(describe(rig.exchange(req::osfindOpenUpdate(":0.$.F"))), "byte 160");
  EXPECT_EQ(fsc(rig, 1, 160), "byte 0");
  EXPECT_EQ(fsc(rig, 1, 161), "error 222 Channel");

  // *OPT 4 sets the current drive's option and rewrites all eight.
  ASSERT_EQ(rig.exchange(req::restoreSession(2, '$', 0, '$')).size(), 1u);
  EXPECT_EQ(fsc(rig, 0, 4, 7), "empty");
  EXPECT_EQ(readFile(rig.volumesDir() + "/OxBoot/BootOpt"), (Bytes{3, 3, 3, 3, 3, 3, 3, 3}));
  EXPECT_EQ(fsc(rig, 0, 4, 1), "empty");
  EXPECT_EQ(readFile(rig.volumesDir() + "/OxBoot/BootOpt"), (Bytes{3, 3, 1, 3, 3, 3, 3, 3}));
  EXPECT_EQ(describe(rig.exchange(req::readSession())), dataOf(Bytes{2, '$', 0, '$', 1}));

  // The host allows scheme 1 only.
  EXPECT_EQ(fsc(rig, 0, 9, 1), "empty");
  EXPECT_EQ(fsc(rig, 0, 9, 0), "error 203 Unsupported scheme");
  EXPECT_EQ(fsc(rig, 0, 9, 2), "error 203 Unsupported scheme");
  EXPECT_EQ(fsc(rig, 0, 2, 5), "empty");
  EXPECT_EQ(readFile(hostFile(rig, "F")), bytesOf("x"));
  for (uint8_t a : {2, 3, 4, 6, 255}) EXPECT_EQ(fsc(rig, a, 160), "") << int(a);
}

TEST(Fsc, ChangingTheSchemeRenamesEveryFileAndKeepsItsMetadata) {
  Rig rig;
  rig.settings.lowestScheme = 0;
  std::string volume = rig.volumesDir() + "/OxBoot";
  writeFile(volume + "/FnTrans", Bytes{0});
  rig.makeVolume("OxBoot", "023");
  std::string d0 = rig.drive("OxBoot", 0), d3 = rig.drive("OxBoot", 3);
  writeFile(d0 + "/[ELITE", "elite");  // $.ELITE in the old scheme
  writeSidecar(d0 + "/[ELITE", 0x1900, 0x8023, 8);
  writeFile(d0 + "/A!B", "ab");  // A.!B
  writeFile(d3 + "/[X", "x");
  rig.startSession();
  EXPECT_EQ(describe(rig.exchange(req::osfscCatalogue(0))).substr(0, 45),
            "text Volume 'OxBoot' (old host names)\r\nDrive ");
  EXPECT_EQ(describe(rig.exchange(req::osfscOption(9, 1))), "empty");
  EXPECT_EQ(readFile(d0 + "/_doELITE"), bytesOf("elite"));
  EXPECT_EQ(readFile(d0 + "/_doELITE.lea"), wordsOf({0x1900, 0x8023, 8}));
  EXPECT_EQ(readFile(d0 + "/A_xmB"), bytesOf("ab"));
  EXPECT_EQ(readFile(d3 + "/_doX"), bytesOf("x"));
  EXPECT_FALSE(exists(d0 + "/[ELITE"));
  EXPECT_FALSE(exists(d0 + "/[ELITE.lea"));
  EXPECT_EQ(readFile(volume + "/FnTrans"), Bytes{1});
  EXPECT_EQ(describe(rig.exchange(req::osfscCatalogue(0))).find("(old host names)"),
            std::string::npos);
  // The new names are in force: the file is found by its Acorn name.
  EXPECT_EQ(describe(rig.exchange(req::osfileReadInfo(":0.$.ELITE"))),
            wordData({0x1900, 0x8023, 5, 8}) + " | byte 1");
  EXPECT_EQ(describe(rig.exchange(req::osfscOption(9, 0))), "empty");
  EXPECT_EQ(readFile(d0 + "/[ELITE"), bytesOf("elite"));
  EXPECT_EQ(readFile(volume + "/FnTrans"), Bytes{0});
}

TEST(Fsc, TwoOldNamesOfOneAcornNameAreNotRenamedOntoEachOther) {
  Rig rig;
  rig.settings.lowestScheme = 0;
  writeFile(rig.volumesDir() + "/OxBoot/FnTrans", Bytes{0});
  std::string d0 = rig.drive("OxBoot", 0);
  // Both are $.X under the old scheme.
  writeFile(d0 + "/$X", "dollar");
  writeFile(d0 + "/[X", "bracket");
  rig.startSession();
  testing::internal::CaptureStderr();
  EXPECT_EQ(describe(rig.exchange(req::osfscOption(9, 1))), "empty");
  std::string console = testing::internal::GetCapturedStderr();
  // Which of the two is renamed is not defined: they sort as equals.
  bool dollarMoved = !exists(d0 + "/$X");
  EXPECT_NE(dollarMoved, !exists(d0 + "/[X"));
  EXPECT_EQ(readFile(d0 + "/_doX"), bytesOf(dollarMoved ? "dollar" : "bracket"));
  std::string stayed = dollarMoved ? "[X" : "$X";
  EXPECT_EQ(readFile(d0 + "/" + stayed), bytesOf(dollarMoved ? "bracket" : "dollar"));
  EXPECT_NE(console.find("Cannot rename '" + d0 + "/" + stayed + "'"), std::string::npos)
      << console;
}

TEST(Fsc, ANameWithNoHostFormInTheNewSchemeKeepsItsFile) {
  Rig rig;
  rig.settings.lowestScheme = 0;
  std::string d0 = rig.drive("OxBoot", 0);
  // r.eadme/md and A./B: the old scheme keeps "/" as itself, which would move each file into
  // the subdirectory beside it.
  writeFile(d0 + "/readme.md", "readme");
  writeFile(d0 + "/A_fsB", "ab");
  std::filesystem::create_directories(d0 + "/readme");
  std::filesystem::create_directories(d0 + "/A");
  rig.startSession();
  testing::internal::CaptureStderr();
  EXPECT_EQ(describe(rig.exchange(req::osfscOption(9, 0))), kEmpty);
  std::string console = testing::internal::GetCapturedStderr();
  EXPECT_EQ(readFile(d0 + "/readme.md"), bytesOf("readme"));
  EXPECT_EQ(readFile(d0 + "/A_fsB"), bytesOf("ab"));
  EXPECT_EQ(namesIn(d0 + "/readme"), std::set<std::string>{});
  EXPECT_EQ(namesIn(d0 + "/A"), std::set<std::string>{});
  auto problem = [&](const std::string& host, const std::string& acorn) {
    return wrapText("Oxbel: ",
                    "error: Cannot rename '" + d0 + "/" + host + "': its Acorn name '" + acorn +
                        "' has no host name in scheme 0\n",
                    80);
  };
  EXPECT_EQ(console, problem("A_fsB", "A./B") + problem("readme.md", "r.eadme/md"));
  EXPECT_EQ(readFile(rig.volumesDir() + "/OxBoot/FnTrans"), Bytes{0});
}

}  // namespace
}  // namespace oxbel::test
