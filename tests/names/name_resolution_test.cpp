#include <gtest/gtest.h>

#include <cctype>
#include <cstring>
#include <filesystem>
#include <set>

#include "tests/support/Rig.h"
#include "volumes/Translation.h"

namespace oxbel::test {
namespace {

// Scheme 1's host text of every printable character, in code order from 32: stored host files
// carry these names.
const char* const kSchemeOneNames[95] = {
    "_sp", "_xm", "_dq", "_ha", "_do", "_pc", "_am", "_sq", "_rb", "_lb", "_as", "_pl",
    "_cm", "_mi", "_pd", "_fs", "0",   "1",   "2",   "3",   "4",   "5",   "6",   "7",
    "8",   "9",   "_co", "_sc", "_st", "_eq", "_lt", "_qm", "_at", "A",   "B",   "C",
    "D",   "E",   "F",   "G",   "H",   "I",   "J",   "K",   "L",   "M",   "N",   "O",
    "P",   "Q",   "R",   "S",   "T",   "U",   "V",   "W",   "X",   "Y",   "Z",   "_hb",
    "_bs", "_bh", "_po", "_un", "_bq", "a",   "b",   "c",   "d",   "e",   "f",   "g",
    "h",   "i",   "j",   "k",   "l",   "m",   "n",   "o",   "p",   "q",   "r",   "s",
    "t",   "u",   "v",   "w",   "x",   "y",   "z",   "_cb", "_ba", "_bc", "_no",
};

// Scheme 0's nine swaps: Acorn character, host character.
const std::pair<char, char> kSwaps[] = {
    {'$', '['}, {' ', '\''}, {'@', '<'}, {'|', '>'}, {'%', '}'},
    {'&', '{'}, {'^', ')'},  {'.', '('}, {':', ';'},
};

class Translation : public testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(started); }
  Rig rig;
  bool started = rig.start();
  Server& server = rig.server();
  // The host path of a file specification in the mounted volume; empty when it is refused.
  std::string hostPathOf(const std::string& spec) {
    volumes::VolumeFile file = server.fileOf(spec);
    return file.identity.empty() ? std::string() : file.hostPath;
  }
};

// The host form of every byte, as the name of a directory character alone.
TEST(TranslationTables, TheTablesAreExact) {
  for (int ch = 0; ch < 256; ++ch) {
    const std::string alone(1, static_cast<char>(ch));
    std::string scheme1 = ch >= 32 && ch <= 126 ? kSchemeOneNames[ch - 32] : "?";
    EXPECT_EQ(volumes::acornToHost(volumes::kHostNames, alone), scheme1) << ch;
    std::string scheme0 = ch >= 32 && ch <= 126 ? alone : "?";
    for (auto [acorn, host] : kSwaps)
      if (ch == static_cast<uint8_t>(acorn)) scheme0 = std::string(1, host);
    EXPECT_EQ(volumes::acornToHost(volumes::kOldHostNames, alone), scheme0) << ch;
  }
}

TEST(TranslationTables, EveryPrintableCharacterComesBack) {
  for (uint8_t scheme : {0, 1}) {
    for (int ch = 32; ch <= 126; ++ch) {
      char c = static_cast<char>(ch);
      // Under scheme 0 the host characters of the nine swaps read back as the Acorn ones.
      char back = c;
      if (scheme == 0)
        for (auto [acorn, host] : kSwaps)
          if (c == host) back = acorn;
      for (std::string acorn : {std::string{c, '.', 'A', c, 'Z'}, std::string{'$', '.', c}}) {
        std::string expected = acorn;
        for (char& e : expected)
          if (e == c) e = back;
        EXPECT_EQ(volumes::hostToAcorn(scheme, volumes::acornToHost(scheme, acorn)), expected)
            << "scheme " << int(scheme) << ", character " << ch;
      }
    }
  }
}

TEST(TranslationTables, NamesTranslateBothWays) {
  struct Case {
    uint8_t scheme;
    std::string acorn;
    std::string host;
  };
  const Case out[] = {
      {1, "$.!BOOT", "_do_xmBOOT"},
      {0, "$.!BOOT", "[!BOOT"},
      {0, "$.A.B", "[A(B"},
      {0, "$.X", "[X"},
      {0, "[.X", "[X"},
      {1, "$.HELLO", "_doHELLO"},
      {1, "A", "A"},
      {1, std::string("$.\x07", 3), "_do?"},
      {1, "$.(x)", "_do_rbx_lb"},
      {1, "$.<>", "_do_st_lt"},
  };
  for (const Case& c : out) EXPECT_EQ(volumes::acornToHost(c.scheme, c.acorn), c.host) << c.acorn;
  const Case back[] = {
      {1, "$.HELLO", "_doHELLO"},
      {1, "$.!BOOT", "_do_xmBOOT"},
      {1, "A.", "A"},
      // Host names this translation never makes: a "." shows as "/", any other byte or "_"
      // that stands for no character as "?", and the rest of the name goes on after it.
      {1, "r.eadme/txt", "readme.txt"},
      {1, "A.B?", "AB_"},
      {1, "A.B?d", "AB_d"},
      {1, "A.B?zzC", "AB_zzC"},
      {1, "A.B?$", "AB__do"},
      {1, "$.?", "_do?"},
      {1, "?./FROMPC", "$.FROMPC"},
      {1, "c.af??", "caf\xC3\xA9"},
      {0, "c.af??", "caf\xC3\xA9"},
      {0, "r.eadme.txt", "readme.txt"},
      {0, "$.X", "[X"},
      {0, "A.B", "AB"},
      {0, "$.?", "[?"},
      {0, "$.A.B", "[A(B"},
  };
  for (const Case& c : back) EXPECT_EQ(volumes::hostToAcorn(c.scheme, c.host), c.acorn) << c.host;
}

TEST(TranslationTables, ASchemeAboveTheKnownOnesIsSchemeOne) {
  EXPECT_EQ(volumes::acornToHost(5, "$.A.B"), volumes::acornToHost(volumes::kHostNames, "$.A.B"));
  EXPECT_EQ(volumes::hostToAcorn(5, "_doA_pdB"), "$.A.B");
}

TEST_F(Translation, ListingsAreFilteredAndSortedByAcornName) {
  std::string dir = rig.drive("OxBoot", 0);
  for (const char* name : {"_doB", "_doA", "Xq", "_dob"}) writeFile(dir + "/" + name, "");
  writeSidecar(dir + "/_doA", 0x1900, 0x8023, 8);
  std::vector<DirEntry> listing = server.listMatching(0, "$.*");
  ASSERT_EQ(listing.size(), 3u);
  EXPECT_EQ(listing[0].acornName, "$.A");
  EXPECT_EQ(listing[0].hostName, "_doA");
  EXPECT_EQ(listing[0].info.load, 0x1900u);
  EXPECT_EQ(listing[0].info.attributes, 8u);
  EXPECT_EQ(listing[1].acornName, "$.B");
  EXPECT_EQ(listing[2].acornName, "$.b");
  listing = server.listMatching(0, "X.*");
  ASSERT_EQ(listing.size(), 1u);
  EXPECT_EQ(listing[0].acornName, "X.q");
  EXPECT_TRUE(server.listMatching(2, "*").empty());

  // Volume directories list by their host names, bytes compared as unsigned: a name beginning
  // with a byte above 127 sorts after every ASCII name.
  std::string vols = rig.volumesDir();
  for (const char* name : {"b", "A", ".hidden", "\xC3\xA9t\xC3\xA9", "z"})
    std::filesystem::create_directories(vols + "/" + name);
  EXPECT_EQ(volumes::volumeNames("*", server.volumeSettings()),
            (std::vector<std::string>{"A", "OxBoot", "b", "z", "\xC3\xA9t\xC3\xA9"}));
}

TEST_F(Translation, HostPathsResolveInTheDriveDirectory) {
  std::string drive0 = rig.drive("OxBoot", 0);
  EXPECT_EQ(hostPathOf(":0.$.HELLO"), drive0 + "/_doHELLO");
  EXPECT_EQ(hostPathOf(":2.A.B.C"), rig.drive("OxBoot", 2) + "/AB_pdC");
  // Drives without a directory of their own, and drive numbers outside 0 to 7.
  EXPECT_EQ(hostPathOf(":1.$.X"), drive0 + "/_doX");
  EXPECT_EQ(hostPathOf(":7.$.X"), rig.drive("OxBoot", 2) + "/_doX");
  EXPECT_EQ(hostPathOf(":X.$.X"), drive0 + "/_doX");
  EXPECT_EQ(hostPathOf(":!.$.X"), drive0 + "/_doX");

  // A lower-case request finds the file stored in upper case; an exact match wins, and a new
  // name keeps the case it was given.
  writeFile(drive0 + "/_doELITE", "");
  writeFile(drive0 + "/_doBoth", "");
  writeFile(drive0 + "/_doBOTH", "");
  EXPECT_EQ(hostPathOf(":0.$.elite"), drive0 + "/_doELITE");
  EXPECT_EQ(hostPathOf(":0.$.Both"), drive0 + "/_doBoth");
  EXPECT_EQ(hostPathOf(":0.$.NewFile"), drive0 + "/_doNewFile");
}

TEST(TranslationRefusals, NamesThatWouldLeaveTheDriveDirectoryAreRefused) {
  Rig rig;
  rig.settings.lowestScheme = 0;
  writeFile(rig.volumesDir() + "/OxBoot/FnTrans", Bytes{volumes::kOldHostNames});
  rig.startSession();
  Server& server = rig.server();
  auto hostPathOf = [&](const std::string& spec) {
    volumes::VolumeFile file = server.fileOf(spec);
    return file.identity.empty() ? std::string() : file.hostPath;
  };
  // Scheme 0 keeps "/" as itself.
  for (const char* spec : {":0.$./", ":0.$.A/B", ":0././..", ":0...//"}) {
    EXPECT_EQ(hostPathOf(spec), "") << spec;
  }
  EXPECT_EQ(hostPathOf(":0.$.A"), rig.drive("OxBoot", 0) + "/[A");

  // Through a request frame: the file is refused and the request answers "Bad filename".
  rig.client().sendFrame(bytesOf(":0.$.../../x\r"));
  std::string spec;
  volumes::VolumeFile file;
  server.receiveFileSpec(spec, file);
  EXPECT_EQ(spec, ":0.$.../../x");
  EXPECT_EQ(file.identity, "");
  EXPECT_TRUE(server.failIfBadName(file));
  Reply reply = rig.client().readReply();
  EXPECT_EQ(describe(reply), errorOf(kBadFilename));
  EXPECT_FALSE(server.failIfBadName(server.fileOf(":0.$.A")));
  EXPECT_EQ(rig.stream().clientAvailable(), 0u);
  std::vector<Reply> replies = rig.exchange(req::osfileReadInfo(":0.$.../x"));
  ASSERT_EQ(replies.size(), 1u);
  EXPECT_EQ(describe(replies[0]), errorOf(kBadFilename));
}

TEST_F(Translation, RequestsFindFilesWhateverTheCaseTheUserTyped) {
  ASSERT_EQ(rig.exchange(req::openSession(240)).size(), 1u);
  std::string drive0 = rig.drive("OxBoot", 0);
  writeFile(drive0 + "/_doELITE", "12345");
  writeSidecar(drive0 + "/_doELITE", 0x1900, 0x8023, 0);
  // Read the catalogue information of a lower-case name.
  EXPECT_EQ(describe(rig.exchange(req::osfileReadInfo(":0.$.elite"))),
            wordData({0x1900, 0x8023, 5, 0}) + " | " + byteOf(1));

  // A save under another case replaces that file; a save of a new name keeps its case.
  for (const char* spec : {":0.$.Elite", ":0.$.NewName"}) {
    EXPECT_EQ(describe(rig.exchange(req::osfileSave(spec, 0x3000, 0x3000, {7, 8}))),
              wordData({0x3000, 0x3000, 2, 0}) + " | " + byteOf(1))
        << spec;
  }
  EXPECT_EQ(readFile(drive0 + "/_doELITE"), (Bytes{7, 8}));
  EXPECT_FALSE(exists(drive0 + "/_doElite"));
  EXPECT_EQ(readFile(drive0 + "/_doNewName"), (Bytes{7, 8}));
}

// Host files put in a drive directory by other programs, with the Acorn names they list as.
struct ForeignName {
  const char* host;
  const char* acorn;
};
const ForeignName kForeignNames[] = {
    {"readme.md", "r.eadme/md"},
    {"$.FROMPC", "?./FROMPC"},  // as other host filing systems store $.FROMPC
    {"my-file", "m.y?file"},
    {"caf\xC3\xA9", "c.af??"},
    {"_do?", "$.?"},  // $.<byte 7> as saved by the BBC
    {"AB_zz", "A.B?zz"},
};

TEST_F(Translation, HostNamesMadeElsewhereListWithoutNulAndAreFoundByThatName) {
  ASSERT_EQ(rig.exchange(req::openSession(240)).size(), 1u);
  std::string drive0 = rig.drive("OxBoot", 0);
  // Each file's content is its Acorn name, so that a reply shows which file it came from.
  for (const ForeignName& name : kForeignNames) writeFile(drive0 + "/" + name.host, name.acorn);

  std::string catalogue = onlyReply(rig.exchange(req::osfscCatalogue(0))).text();
  EXPECT_EQ(catalogue.find('\0'), std::string::npos);
  EXPECT_EQ(catalogue.substr(catalogue.rfind("\r\n\r\n") + 4),
            "    ?                 ?./FROMPC           A.B?zz              c.af??              "
            "m.y?file            r.eadme/md  \r\n");
  EXPECT_EQ(describe(rig.exchange(req::info(":0.*.*"))),
            textOf("$.?           DEADDEAD DEADDEAD 000003\r\n"
                   "?./FROMPC     DEADDEAD DEADDEAD 000009\r\n"
                   "A.B?zz        DEADDEAD DEADDEAD 000006\r\n"
                   "c.af??        DEADDEAD DEADDEAD 000006\r\n"
                   "m.y?file      DEADDEAD DEADDEAD 000008\r\n"
                   "r.eadme/md    DEADDEAD DEADDEAD 00000A\r\n"));
  ASSERT_EQ(rig.exchange(req::restoreSession(0, 'r', 0, '$')).size(), 1u);
  EXPECT_EQ(describe(rig.exchange(req::osgbpbReadNames(9, 0)).at(0)),
            dataOf(Bytes{8, 'e', 'a', 'd', 'm', 'e', '/', 'm', 'd'}));

  // Every request by the listed name, in any letter case, reaches that host file.
  for (const ForeignName& name : kForeignNames) {
    SCOPED_TRACE(name.acorn);
    std::string spec = std::string(":0.") + name.acorn[0] + "." + (name.acorn + 2);
    std::vector<Reply> loaded = rig.exchange(req::osfileLoad(spec));
    ASSERT_EQ(loaded.size(), 3u) << describe(loaded);
    EXPECT_EQ(loaded[2].text(), name.acorn);
    std::string upper = spec;
    for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    uint32_t length = static_cast<uint32_t>(std::strlen(name.acorn));
    EXPECT_EQ(describe(rig.exchange(req::osfileReadInfo(upper))),
              wordData({kUnknown, kUnknown, length, 0}) + " | " + byteOf(1));
  }
  EXPECT_EQ(describe(rig.exchange(req::rename(":0.r.eadme/md", ":0.$.README"))), kEmpty);
  EXPECT_EQ(readFile(drive0 + "/_doREADME"), bytesOf("r.eadme/md"));
  EXPECT_EQ(describe(rig.exchange(req::osfileDelete(":0.m.y?file"))),
            wordData({kUnknown, kUnknown, 8, 0}) + " | " + byteOf(1));
  EXPECT_FALSE(exists(drive0 + "/my-file"));
  EXPECT_FALSE(exists(drive0 + "/readme.md"));

  // A save by a listed name replaces the file listed so rather than list a second one; the
  // host file that this translation names for it is the one meant, once it exists.
  EXPECT_EQ(describe(rig.exchange(req::osfileSave(":0.$.?", 0, 0, {1}))),
            wordData({0, 0, 1, 0}) + " | " + byteOf(1));
  EXPECT_EQ(readFile(drive0 + "/_do?"), Bytes{1});
  EXPECT_FALSE(exists(drive0 + "/_do_qm"));
  writeFile(drive0 + "/_do_qm", "two");
  EXPECT_EQ(describe(rig.exchange(req::osfileReadInfo(":0.$.?"))),
            wordData({kUnknown, kUnknown, 3, 0}) + " | " + byteOf(1));
}

// Stored volumes hold the host names this translation made: each name of printable characters
// is saved under the same host name, lists under the same Acorn name, and is found by it.
TEST(TranslationThroughRequests, EveryNameMadeBothWaysKeepsItsHostName) {
  for (uint8_t scheme : {0, 1}) {
    Rig rig;
    rig.settings.lowestScheme = 0;
    writeFile(rig.volumesDir() + "/OxBoot/FnTrans", Bytes{scheme});
    rig.startSession();
    std::string drive0 = rig.drive("OxBoot", 0);
    for (int ch = 32; ch <= 126; ++ch) {
      const char c = static_cast<char>(ch);
      SCOPED_TRACE("scheme " + std::to_string(scheme) + ", character " + std::to_string(ch));
      std::string host(1, c);
      if (scheme == 1) {
        host = kSchemeOneNames[ch - 32];
      } else {
        // "/" is refused; the nine host characters of the swaps come back as other characters.
        bool oneWay = c == '/';
        for (auto [acorn, swapped] : kSwaps) {
          if (c == swapped) oneWay = true;
          if (c == acorn) host = std::string(1, swapped);
        }
        if (oneWay) continue;
      }
      const std::string acorn = std::string{c, '.', 'X', c};
      const std::string spec = ":0." + acorn;
      ASSERT_EQ(describe(rig.exchange(req::osfileSave(spec, 0, 0, {1}))),
                wordData({0, 0, 1, 0}) + " | " + byteOf(1));
      EXPECT_EQ(namesIn(drive0),
                (std::set<std::string>{host + "X" + host, host + "X" + host + ".lea"}));
      std::string line = acorn;
      line.resize(12, ' ');
      EXPECT_EQ(describe(rig.exchange(req::info(":0.*.*"))),
                textOf(line + "  00000000 00000000 000001\r\n"));
      EXPECT_EQ(describe(rig.exchange(req::osfileDelete(spec))),
                wordData({0, 0, 1, 0}) + " | " + byteOf(1));
      EXPECT_EQ(namesIn(drive0), std::set<std::string>{});
    }
  }
}

TEST_F(Translation, AFileSpecificationFrameKeepsSpacesAndQuotes) {
  rig.client().sendFrame(bytesOf(":0.$. \"A\" \rjunk"));
  std::string spec;
  volumes::VolumeFile file;
  server.receiveFileSpec(spec, file);
  EXPECT_EQ(spec, ":0.$. \"A\" ");
  EXPECT_EQ(file.hostPath, rig.drive("OxBoot", 0) + "/_do_sp_dqA_dq_sp");
}

}  // namespace
}  // namespace oxbel::test
