/*
 * Sends copy, rename, count and open-channel requests through a Rig and checks the replies, and
 * for copies and renames also what is left on the host. Host files and sidecars are written first,
 * then the session is started, then frames are sent; results are read straight from the host
 * instead of being asked of the server. Switches in the rig's Faults make chosen host operations
 * fail, and standard error is captured around cases that are expected to fail on the host side.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>

#include "tests/support/Rig.h"

namespace oxbel::test {
namespace {

namespace fs = std::filesystem;

// The multiplied part repeats every 256 bytes, and i >> 9 varies it from one 512-byte block to the
// next. With seed 1, bytes 0 and 256 are both 1, but byte 512 is 1 ^ 1 = 0. The whole pattern
// repeats only after 131072 bytes, so a lost or misplaced transfer piece shows up in a comparison.
Bytes pattern(size_t n, unsigned seed) {
  Bytes bytes(n);
  for (size_t i = 0; i < n; ++i) bytes[i] = static_cast<uint8_t>((i * 7 + seed) ^ (i >> 9));
  return bytes;
}

// A file that is replaced by a newly made one gets another inode even if its bytes are the same,
// so comparing inodes reveals a replacement that equal content would hide.
ino_t inodeOf(const std::string& path) {
  struct stat st;
  EXPECT_EQ(stat(path.c_str(), &st), 0) << path;
  return st.st_ino;
}

std::vector<Bytes> copyFrames(const std::string& from, const std::string& to) {
  return req::copy(from, to);
}

// The file must have a sidecar of the full 12 bytes, because sidecarOf records a failure for any
// other size.
void expectInfo(const std::string& path, uint32_t load, uint32_t exec, uint32_t attributes) {
  FileInfo info = sidecarOf(path);
  EXPECT_EQ(info.load, load) << path;
  EXPECT_EQ(info.exec, exec) << path;
  EXPECT_EQ(info.attributes, attributes) << path;
}

TEST(CommandCopy, CopiesContentAndInformationOfLargeAndEmptyFiles) {
  Rig rig;
  // Several transfer-buffer pieces, the last one short; the source is locked.
  Bytes big = pattern(200000, 1);
  writeFile(hostFile(rig, "BIG"), big);
  // Attributes 0x38 are the lock bit 8 plus 0x30; the extra bits show that the whole word is
  // copied and not the lock alone.
  writeSidecar(hostFile(rig, "BIG"), 0x1900, 0x8023, 0x38);
  // A longer old destination, unlocked: replaced whole, content and information.
  writeFile(hostFile(rig, "OLD"), pattern(300000, 2));
  writeSidecar(hostFile(rig, "OLD"), 0xAAAA, 0xBBBB, 0x01);
  writeFile(hostFile(rig, "EMPTY"), "");
  writeSidecar(hostFile(rig, "EMPTY"), 0xE00, 0x8000, 0);
  rig.startSession();

  EXPECT_EQ(describe(rig.exchange(copyFrames(":0.$.BIG", ":0.$.NEW"))), kEmpty);
  EXPECT_EQ(readFile(hostFile(rig, "NEW")), big);
  expectInfo(hostFile(rig, "NEW"), 0x1900, 0x8023, 0x38);  // locked, as the source is

  EXPECT_EQ(describe(rig.exchange(copyFrames(":0.$.BIG", ":0.$.OLD"))), kEmpty);
  EXPECT_EQ(readFile(hostFile(rig, "OLD")), big);
  expectInfo(hostFile(rig, "OLD"), 0x1900, 0x8023, 0x38);

  // Across drives: drive 2 has a directory of its own.
  EXPECT_EQ(describe(rig.exchange(copyFrames(":0.$.EMPTY", ":2.W.E"))), kEmpty);
  // On the host, W.E is the file WE: the directory letter comes directly before the name.
  EXPECT_EQ(readFile(rig.drive("OxBoot", 2) + "/WE"), Bytes());
  expectInfo(rig.drive("OxBoot", 2) + "/WE", 0xE00, 0x8000, 0);
  EXPECT_EQ(readFile(hostFile(rig, "BIG")), big);
}

// Each row leaves the conditions of the later checks failing too, so the reply tells which check
// came first. In the first row the destination is open and locked and reads fail, yet the answer
// is still 214 Not found.
TEST(CommandCopy, ChecksInOrderAndLeavesTheFilesAsTheyWere) {
  struct Case {
    const char* what;
    bool sourceExists;
    bool destinationOpen;
    bool destinationLocked;
    bool sourceUnreadable;
    uint8_t number;
    const char* text;
  };
  const Case cases[] = {
      {"no source", false, true, true, true, 214, "Not found"},
      {"destination open", true, true, true, true, 194, "Open"},
      {"destination locked", true, false, true, true, 195, "Locked"},
      {"source unreadable", true, false, false, true, 214, "Can't open input file"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Rig rig;
    Faults& faults = rig.faults();
    if (c.sourceExists) writeFile(hostFile(rig, "SRC"), "source");
    writeFile(hostFile(rig, "DST"), "destination");
    writeSidecar(hostFile(rig, "DST"), 1, 2, c.destinationLocked ? 8 : 0);
    rig.startSession();
    if (c.destinationOpen) {
      // Opened as dst but copied onto as DST, so the open check has to ignore case to find this
      // channel.
      EXPECT_EQ(rig.open(0x40, ":0.$.dst"), 160);
    }
    // The read fault is switched on last, when the files and the open channel are already in
    // place, so that it can only affect the copy.
    faults.failRead = c.sourceUnreadable;
    EXPECT_EQ(describe(rig.exchange(copyFrames(":0.$.SRC", ":0.$.DST"))),
              errorOf(c.number, c.text));
    EXPECT_EQ(readFile(hostFile(rig, "DST")), bytesOf("destination"));
    expectInfo(hostFile(rig, "DST"), 1, 2, c.destinationLocked ? 8 : 0);
  }
}

TEST(CommandCopy, OntoTheSameHostFileIsDoneWithoutTouchingIt) {
  struct Case {
    const char* from;
    const char* to;
  };
  const Case cases[] = {
      {":0.$.X", ":0.$.X"},
      {":0.$.X", ":0.$.x"},  // names that differ in case reach the one file the host holds
      {":0.$.x", ":0.$.X"},
      {":0.$.X", ":1.$.X"},  // drive 1 is served from drive 0's directory
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.from) + " " + c.to);
    Rig rig;
    Bytes content = pattern(70000, 3);
    writeFile(hostFile(rig, "X"), content);
    writeSidecar(hostFile(rig, "X"), 0x1900, 0x8023, 0x30);
    rig.startSession();
    ino_t before = inodeOf(hostFile(rig, "X"));
    // The sidecar is a separate host file and could be rewritten even where the data file is left
    // alone, so its inode is noted as well.
    ino_t sidecarBefore = inodeOf(hostFile(rig, "X") + ".lea");
    EXPECT_EQ(describe(rig.exchange(copyFrames(c.from, c.to))), kEmpty);
    EXPECT_EQ(readFile(hostFile(rig, "X")), content);
    expectInfo(hostFile(rig, "X"), 0x1900, 0x8023, 0x30);
    EXPECT_EQ(inodeOf(hostFile(rig, "X")), before);
    EXPECT_EQ(inodeOf(hostFile(rig, "X") + ".lea"), sidecarBefore);
    // On a host that tells cases apart, a copy that took the lower-case name literally would have
    // left a second file here.
    EXPECT_FALSE(exists(hostFile(rig, "x")));
    // Nothing else appeared in the directory.
    size_t entries = 0;
    for ([[maybe_unused]] const auto& entry : fs::directory_iterator(rig.drive("OxBoot", 0)))
      ++entries;
    // The two entries are X and its sidecar; a leftover temporary file would raise the count.
    EXPECT_EQ(entries, 2u);
  }
}

TEST(CommandCopy, AFailedWriteIsAnErrorAndKeepsTheOldDestinationWhole) {
  struct Case {
    int error;  // of replaceHostFile; 0: the information write fails instead
    uint8_t number;
    const char* text;
  };
  const Case cases[] = {
      {ENOSPC, 199, "Disc error"},
      {EIO, 199, "Disc error"},
      {ENAMETOOLONG, 204, "Bad filename"},
      {ENOENT, 214, "Can't open output file"},
      // The destination cannot be created at all.
      {EACCES, 214, "Can't open output file"},
      {EROFS, 214, "Can't open output file"},
      {EISDIR, 214, "Can't open output file"},
      {0, 199, "Disc error"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.error);
    Rig rig;
    Faults& faults = rig.faults();
    writeFile(hostFile(rig, "SRC"), pattern(150000, 4));
    writeSidecar(hostFile(rig, "SRC"), 0x1900, 0x8023, 0);
    // Source and old destination differ in length and in seed, so a partly written or mixed file
    // cannot pass for the old one.
    Bytes old = pattern(100000, 5);
    writeFile(hostFile(rig, "DST"), old);
    writeSidecar(hostFile(rig, "DST"), 0xAAAA, 0xBBBB, 0x30);
    rig.startSession();
    faults.replaceError = c.error;
    // Just one fault is active in each row: with error 0 the data replacement goes through and the
    // information step fails in its place.
    faults.failSetAttributes = c.error == 0;
    testing::internal::CaptureStderr();
    EXPECT_EQ(describe(rig.exchange(copyFrames(":0.$.SRC", ":0.$.DST"))),
              errorOf(c.number, c.text));
    // The client gets only a short text, so the message on standard error has to carry the host
    // path.
    EXPECT_THAT(testing::internal::GetCapturedStderr(), testing::HasSubstr(hostFile(rig, "DST")));
    // In the row where the information write fails, nothing is asserted about the data; the old
    // sidecar must survive in all rows.
    if (c.error != 0) {
      EXPECT_EQ(readFile(hostFile(rig, "DST")), old);
    }
    expectInfo(hostFile(rig, "DST"), 0xAAAA, 0xBBBB, 0x30);
  }
}

TEST(CommandCopy, ADestinationNamedByADirectoryCannotBeOpened) {
  Rig rig;
  writeFile(hostFile(rig, "SRC"), "source");
  fs::create_directories(hostFile(rig, "SUB"));
  writeFile(hostFile(rig, "SUB") + "/inside", "kept");
  rig.startSession();
  testing::internal::CaptureStderr();
  EXPECT_EQ(describe(rig.exchange(copyFrames(":0.$.SRC", ":0.$.SUB"))), errorOf(kCantOpenOutput));
  // Ends the capture and drops the text; gtest allows one capture of standard error at a time, so
  // each has to be closed before another begins.
  testing::internal::GetCapturedStderr();
  EXPECT_TRUE(fs::is_directory(hostFile(rig, "SUB")));
  EXPECT_EQ(readFile(hostFile(rig, "SUB") + "/inside"), bytesOf("kept"));
}

TEST(CommandCopy, SourcesAndDestinationsTheHostCannotTakeAreRefused) {
  Rig rig;
  writeFile(hostFile(rig, "SRC"), "source");
  fs::create_directories(hostFile(rig, "DIR"));
  // A host name that fits while its sidecar's name, four bytes longer, does not.
  std::string longName(pathconf(rig.drive("OxBoot", 0).c_str(), _PC_NAME_MAX) - 4, 'N');
  rig.startSession();
  testing::internal::CaptureStderr();
  EXPECT_EQ(describe(rig.exchange(copyFrames(":0.$.DIR", ":0.$.NEW"))), errorOf(kCantOpenInput));
  // With a name limit of 255 the name has 251 letters. The host's _do prefix makes that 254, which
  // fits, but .lea brings the sidecar to 258.
  EXPECT_EQ(describe(rig.exchange(copyFrames(":0.$.SRC", ":0.$." + longName))),
            errorOf(kBadFilename));
  testing::internal::GetCapturedStderr();
  // A refused copy must not leave an empty or partial destination behind.
  EXPECT_FALSE(exists(hostFile(rig, "NEW")));
  EXPECT_FALSE(exists(hostFile(rig, longName)));
}

TEST(CommandCopy, NamesTheHostCannotHoldSafelyAreRefused) {
  // Under the old host names a '/' in an Acorn name stays a '/' on the host.
  Rig rig;
  writeFile(rig.volumesDir() + "/OxBoot/FnTrans", Bytes{0});
  // This is $.C under the old names. It exists so that refusing D/E as a destination cannot be put
  // down to a missing source.
  writeFile(rig.drive("OxBoot", 0) + "/[C", "c");
  rig.settings.lowestScheme = 0;
  rig.startSession();
  // Both commands get the bad name once as the source and once as the destination, since either
  // side has to be checked.
  const std::vector<std::vector<Bytes>> requests = {
      copyFrames(":0.$.A/B", ":0.$.C"),
      copyFrames(":0.$.C", ":0.$.D/E"),
      req::rename(":0.$.A/B", ":0.$.C"),
      req::rename(":0.$.C", ":0.$.D/E"),
  };
  for (const std::vector<Bytes>& frames : requests) {
    SCOPED_TRACE(std::string(frames[1].begin(), frames[1].end()));
    EXPECT_EQ(describe(rig.exchange(frames)), errorOf(kBadFilename));
  }
  EXPECT_EQ(readFile(rig.drive("OxBoot", 0) + "/[C"), bytesOf("c"));
}

TEST(CommandCount, CountsTheMatchingFilesAndTheirBytes) {
  Rig rig;
  writeFile(hostFile(rig, "A"), Bytes(1000, 'a'));
  writeFile(hostFile(rig, "B"), Bytes(1000, 'b'));
  writeFile(hostFile(rig, "C"), Bytes(48, 'c'));
  writeFile(rig.drive("OxBoot", 0) + "/WD", "d");
  writeFile(rig.drive("OxBoot", 0) + "/WE", "");
  rig.startSession();
  struct Case {
    const char* spec;
    const char* text;
  };
  // The $ files hold 1000 + 1000 + 48 = 2048 bytes, and W.D adds one more for the total of 2049
  // over five files. Singular and plural are chosen separately for files and bytes, and zero takes
  // the plural.
  const Case cases[] = {
      {":0.$.*", "3 files counted, 2048 bytes\r\n"}, {":0.W.D", "1 file counted, 1 byte\r\n"},
      {":0.W.E", "1 file counted, 0 bytes\r\n"},     {":0.*.*", "5 files counted, 2049 bytes\r\n"},
      {":0.W.*", "2 files counted, 1 byte\r\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.spec);
    Reply reply = onlyReply(rig.exchange(req::count(c.spec)));
    EXPECT_EQ(describe(reply), textOf(c.text));
  }
}

TEST(CommandOpen, ListsTheOpenChannelsInChannelOrder) {
  Rig rig;
  writeFile(hostFile(rig, "A"), "a");
  writeFile(hostFile(rig, "B"), "b");
  rig.startSession();
  // With no channel open the reply is a sentence of its own, without the heading and blank lines
  // of the list.
  Reply reply = onlyReply(rig.exchange(req::open()));
  EXPECT_EQ(describe(reply), textOf("No files are open\r\n"));

  EXPECT_EQ(rig.open(0xC0, ":0.$.B"), 160);
  EXPECT_EQ(rig.open(0x40, ":0.$.A"), 161);
  EXPECT_EQ(rig.open(0x40, ":0.$.a"), 162);
  EXPECT_EQ(describe(rig.exchange(req::osfindClose(160))), kEmpty);
  // A new channel takes the lowest free number: closing 160 makes it available to C, and the next
  // open goes on to 163. The list below therefore runs by number and not by time of opening.
  EXPECT_EQ(rig.open(0x80, ":0.$.C"), 160);
  EXPECT_EQ(rig.open(0xC0, ":0.$.B"), 163);
  // Modes 0x40, 0x80 and 0xC0 are shown as I, O and U. Names appear as the client gave them, so A
  // and a have separate lines.
  EXPECT_EQ(describe(rig.exchange(req::open())), textOf("\r\nFiles currently open are :\r\n\r\n"
                                                        " #160 O OxBoot::0.$.C\r\n"
                                                        " #161 I OxBoot::0.$.A\r\n"
                                                        " #162 I OxBoot::0.$.a\r\n"
                                                        " #163 U OxBoot::0.$.B\r\n"
                                                        "\r\n"));
}

}  // namespace
}  // namespace oxbel::test
