/*
 * Checks the listing, lock and rename commands against exact replies and the state of the host
 * files. A fixture supplies one set of files with awkward names, lengths and sidecars for the EX
 * and INFO listings and for walks that match nothing. The remaining tests build their own rigs,
 * because they need faults, very many files or a fresh state for each row. Files are always
 * written before the session starts, and the failing lock and rename cases also check what must
 * stay unchanged.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <functional>

#include "tests/support/Rig.h"

namespace oxbel::test {
namespace {

namespace fs = std::filesystem;

class CommandInfo : public testing::Test {
 protected:
  void SetUp() override {
    std::string d0 = rig.drive("OxBoot", 0);
    // 0x1A0 bytes appear in the listing as 0001A0, and attribute value 8 alone gives the L.
    writeFile(hostFile(rig, "FRED"), Bytes(0x1A0, 'f'));
    writeSidecar(hostFile(rig, "FRED"), 0x1900, 0x8023, 8);
    // Without a sidecar, as here and for W.X below, the listings show DEADDEAD for both load and
    // exec.
    writeFile(hostFile(rig, "B"), "abc");  // no sidecar
    writeFile(hostFile(rig, "BIG"), "");
    // 0x1000005 needs 25 bits; the listing keeps the low 24 and so shows 000005.
    fs::resize_file(hostFile(rig, "BIG"), 0x1000005);  // sparse: only the size matters
    writeSidecar(hostFile(rig, "BIG"), 0, 0, 0);
    writeFile(hostFile(rig, "LONGERNAMEHERE"), "x");
    // With $. in front the name is 16 characters, over the 12 of its column, so the L from bit 3
    // of 0x3F follows it without a space.
    writeSidecar(hostFile(rig, "LONGERNAMEHERE"), 0xFFFF1900, 0xFFFF8023, 0x3F);
    writeFile(hostFile(rig, "a"), "");
    // 0xF7 has each of the low eight bits except 8, so a file listed without L here proves that
    // the other bits do not count as a lock.
    writeSidecar(hostFile(rig, "a"), 0x12345678, 0x9ABCDEF0, 0xF7);
    writeFile(d0 + "/WX", "wx");  // 'W.X'
    // A host directory whose name reads as $.SUB; listings compare whole replies, so it would be
    // noticed if it were taken for a file.
    fs::create_directories(d0 + "/_doSUB");
    rig.startSession();
  }

  // gtest makes a new fixture object for each test, so no test sees files or session state left by
  // another.
  Rig rig;
};

TEST_F(CommandInfo, ExListsTheDirectoryInNameOrderOneExactLinePerFile) {
  // Capital letters sort before small ones; a name that is a prefix of another comes first; a
  // name longer than its column pushes the rest of its line along; only 24 bits of a length.
  EXPECT_EQ(describe(rig.exchange(req::ex(0, '$'))),
            textOf("$.B           DEADDEAD DEADDEAD 000003\r\n"
                   "$.BIG         00000000 00000000 000005\r\n"
                   "$.FRED      L 00001900 00008023 0001A0\r\n"
                   "$.LONGERNAMEHEREL FFFF1900 FFFF8023 000001\r\n"
                   "$.a           12345678 9ABCDEF0 000000\r\n"));
  // Drive 1 is served from drive 0's directory.
  EXPECT_EQ(describe(rig.exchange(req::ex(1, 'W'))),
            textOf("W.X           DEADDEAD DEADDEAD 000002\r\n"));
}

TEST_F(CommandInfo, InfoListsTheFilesMatchingAWildname) {
  struct Case {
    const char* spec;
    const char* text;
  };
  // Matching ignores case, since f* finds FRED. A wild directory, as in the last row, gives the
  // files of $ before those of W.
  const Case cases[] = {
      {":0.$.FRED", "$.FRED      L 00001900 00008023 0001A0\r\n"},
      {":0.$.f*", "$.FRED      L 00001900 00008023 0001A0\r\n"},
      {":0.$.*E*",
       "$.FRED      L 00001900 00008023 0001A0\r\n"
       "$.LONGERNAMEHEREL FFFF1900 FFFF8023 000001\r\n"},
      {":0.$.B#",  // '#' is exactly one character
       ""},
      {":0.$.B##", "$.BIG         00000000 00000000 000005\r\n"},
      {":0.*.#",
       "$.B           DEADDEAD DEADDEAD 000003\r\n$.a           12345678 9ABCDEF0 000000\r\n"
       "W.X           DEADDEAD DEADDEAD 000002\r\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.spec);
    std::vector<Reply> replies = rig.exchange(req::info(c.spec));
    // An empty text in the table means that nothing matches, which is answered by an error and not
    // by an empty text reply.
    if (*c.text == 0) {
      EXPECT_EQ(describe(replies), errorOf(kNotFound));
    } else {
      Reply reply = onlyReply(replies);
      EXPECT_EQ(describe(reply), textOf(c.text));
    }
  }
}

TEST_F(CommandInfo, WalksThatMatchNothingReplyOnlyNotFound) {
  const std::vector<std::vector<Bytes>> requests = {
      req::ex(0, 'Q'),                // a directory with no files
      req::ex(2, '$'),                // an empty drive
      req::info(":0.$.SUB"),          // only a subdirectory matches
      req::info(":0.$.NONE"),         //
      req::count(":0.$.NONE"),        // COUNT
      req::access(":0.$.NONE", "L"),  // ACCESS, after both frames
  };
  for (const std::vector<Bytes>& frames : requests) {
    SCOPED_TRACE(int(frames[0][0]));
    EXPECT_EQ(describe(rig.exchange(frames)), errorOf(kNotFound));
  }
  // A drive number of two digits makes a specification the walk cannot read.
  testing::internal::CaptureStderr();
  EXPECT_EQ(describe(rig.exchange(req::ex(12, '$'))), errorOf(kNotFound));
  // Only the presence of a message is required here; its wording is left open.
  EXPECT_NE(testing::internal::GetCapturedStderr(), "");
}

TEST(CommandInfoLimits, ATextReplyOverItsLimitIsCutAfterTheLastWholeLine) {
  Rig rig;
  // 1700 lines of 40 bytes: 68,000 bytes, of which 1638 whole lines fit in 65,535.
  for (int i = 0; i < 1700; ++i) {
    char name[16];
    // Padding with zeros makes name order the same as number order, so the last line that fits can
    // be predicted.
    std::snprintf(name, sizeof name, "F%04d", i);
    writeFile(hostFile(rig, name), "");
  }
  rig.startSession();
  testing::internal::CaptureStderr();
  Reply reply = onlyReply(rig.exchange(req::ex(0, '$')));
  std::string console = testing::internal::GetCapturedStderr();
  // Ends the test if the reply is no text, because the substr below needs at least 40 bytes to
  // count back from.
  ASSERT_TRUE(reply.isText());
  // 65,535 / 40 is 1638.4, so 1638 lines or 65,520 bytes are sent. Numbering starts at 0, which
  // makes F1637 the last name.
  EXPECT_EQ(reply.data.size(), 1638u * 40);
  EXPECT_EQ(reply.text().substr(reply.data.size() - 40),
            "$.F1637       DEADDEAD DEADDEAD 000000\r\n");
  // The message gives both sizes: 1700 * 40 = 68000 bytes wanted and 65520 sent.
  EXPECT_THAT(console, testing::HasSubstr("68000"));
  EXPECT_THAT(console, testing::HasSubstr("65520"));
}

TEST(CommandAccess, SetsOrClearsTheLockOfEveryMatchingFileAndNothingElse) {
  struct Case {
    uint32_t before;
    const char* letters;
    bool accepted;
    uint32_t after;
  };
  // Quotes, spaces and a carriage return among the letters count for nothing. For the two wide
  // values, 0xFFFFFF37 is cut to 0x37 and gains 8 to give 0x3F, while 0x1FD is cut to 0xFD and
  // loses 8 to give 0xF5.
  const Case cases[] = {
      {0x00, "L", true, 0x08},
      {0x00, "l", true, 0x08},
      {0x00, "L l", true, 0x08},
      {0x00, "\"L\"", true, 0x08},
      {0x08, "\r", true, 0x00},  // no letters unlocks
      {0x08, "  ", true, 0x00},
      // Bits 0 to 2 and 4 to 7 stay; bits 8 to 31 are cleared.
      {0xFFFFFF37, "L", true, 0x3F},
      {0x1FD, "", true, 0xF5},
      {0x00, "WR", false, 0x00},
      {0x08, "LW", false, 0x08},  // nothing changes when a later letter is bad
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.letters);
    Rig rig;
    // A1 and A2 match the wildname A#, while B does not and serves as the control.
    for (const char* name : {"A1", "A2", "B"}) {
      writeFile(hostFile(rig, name), name);
      writeSidecar(hostFile(rig, name), 0x1900, 0x8023, c.before);
    }
    rig.startSession();
    std::vector<Reply> replies = rig.exchange(req::access(":0.$.A#", c.letters));
    if (c.accepted)
      EXPECT_EQ(describe(replies), kEmpty);
    else
      EXPECT_EQ(describe(replies), errorOf(kBadAttribute));
    for (const char* name : {"A1", "A2"}) {
      FileInfo info = sidecarOf(hostFile(rig, name));
      EXPECT_EQ(info.attributes, c.after) << name;
      // Load and exec share the sidecar with the attributes, so storing a new lock must write them
      // back unchanged.
      EXPECT_EQ(info.load, 0x1900u);
      EXPECT_EQ(info.exec, 0x8023u);
    }
    // B must keep even bits 8 to 31, which are cleared in a file that the command does change.
    EXPECT_EQ(sidecarOf(hostFile(rig, "B")).attributes, c.before);
  }
}

TEST(CommandAccess, ALockThatCannotBeStoredIsADiscError) {
  Rig rig;
  Faults& faults = rig.faults();
  writeFile(hostFile(rig, "A"), "a");
  writeSidecar(hostFile(rig, "A"), 1, 2, 0);
  rig.startSession();
  faults.failSetAttributes = true;
  testing::internal::CaptureStderr();
  EXPECT_EQ(describe(rig.exchange(req::access(":0.$.A", "L"))), errorOf(kDiscError));
  EXPECT_THAT(testing::internal::GetCapturedStderr(), testing::HasSubstr("_doA"));
  // The stored word is still 0, so the file is not left locked after the client was told of an
  // error.
  EXPECT_EQ(sidecarOf(hostFile(rig, "A")).attributes, 0u);
}

// A file both locked and open is reported as Locked here, whereas a copy onto such a file reports
// Open; the order of the two checks differs between the commands.
TEST(CommandRename, ChecksInOrderAndChangesNothingWhenOneFails) {
  struct Case {
    const char* what;
    bool oldExists;
    bool oldLocked;
    bool oldOpen;
    uint8_t number;
    const char* text;
  };
  // The new name exists in every case, so each check must come before the one for it.
  const Case cases[] = {
      {"no old file", false, false, false, 214, "Not found"},
      {"locked and open", true, true, true, 195, "Locked"},
      {"open", true, false, true, 194, "Open"},
      {"new name taken", true, false, false, 196, "Exists"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Rig rig;
    if (c.oldExists) {
      writeFile(hostFile(rig, "OLD"), "old");
      writeSidecar(hostFile(rig, "OLD"), 1, 2, c.oldLocked ? 8 : 0);
    }
    writeFile(hostFile(rig, "NEW"), "new");
    rig.startSession();
    // The open test compares the names the client used, without regard to case.
    if (c.oldOpen) {
      EXPECT_EQ(rig.open(0x40, ":0.$.old"), 160);
    }
    EXPECT_EQ(describe(rig.exchange(req::rename(":0.$.OLD", ":0.$.NEW"))),
              errorOf(c.number, c.text));
    EXPECT_EQ(readFile(hostFile(rig, "NEW")), bytesOf("new"));
    // In the first row OLD was never there, and the refused rename must not create it; in the
    // others it must still be present.
    EXPECT_EQ(exists(hostFile(rig, "OLD")), c.oldExists);
  }
}

TEST(CommandRename, MovesTheFileWithItsInformation) {
  Rig rig;
  writeFile(hostFile(rig, "OLD"), "old");
  // 0x30 leaves the lock bit 8 clear, as a locked file would be refused.
  writeSidecar(hostFile(rig, "OLD"), 0x1900, 0x8023, 0x30);
  writeFile(hostFile(rig, "BARE"), "bare");  // no sidecar
  rig.startSession();
  EXPECT_EQ(describe(rig.exchange(req::rename(":0.$.OLD", ":0.$.NEW"))), kEmpty);
  EXPECT_FALSE(exists(hostFile(rig, "OLD")));
  // A sidecar left behind would lend its addresses and attributes to any later file called OLD.
  EXPECT_FALSE(exists(hostFile(rig, "OLD") + ".lea"));
  EXPECT_EQ(readFile(hostFile(rig, "NEW")), bytesOf("old"));
  FileInfo info = sidecarOf(hostFile(rig, "NEW"));
  EXPECT_EQ(info.load, 0x1900u);
  EXPECT_EQ(info.exec, 0x8023u);
  EXPECT_EQ(info.attributes, 0x30u);

  // Into another directory, and a file that never had a sidecar.
  EXPECT_EQ(describe(rig.exchange(req::rename(":0.$.BARE", ":0.W.BARE"))), kEmpty);
  // Changing directory only changes the host name, from _doBARE to WBARE, within the same drive
  // directory.
  EXPECT_EQ(readFile(rig.drive("OxBoot", 0) + "/WBARE"), bytesOf("bare"));
  EXPECT_FALSE(exists(hostFile(rig, "BARE")));
}

TEST(CommandRename, AHostRenameThatFailsIsADiscError) {
  Rig rig;
  Faults& faults = rig.faults();
  writeFile(hostFile(rig, "OLD"), "old");
  rig.startSession();
  faults.failRename = true;
  testing::internal::CaptureStderr();
  EXPECT_EQ(describe(rig.exchange(req::rename(":0.$.OLD", ":0.$.NEW"))), errorOf(kDiscError));
  // The host's name for the file, with its _do prefix, has to appear in the message, which ties
  // the error to a file on the host.
  EXPECT_THAT(testing::internal::GetCapturedStderr(), testing::HasSubstr("_doOLD"));
  EXPECT_TRUE(exists(hostFile(rig, "OLD")));
}

}  // namespace
}  // namespace oxbel::test
