/*
 * Exercises the server's handling of host files named as entries of a mounted volume: reading
 * them, replacing them, checking whether they exist or are open, and turning a failed host
 * operation into an error reply. SetUp opens a session, so that server.session().volume is there
 * for the tests to use. They work on the two sides at once, putting or reading files directly in
 * the drive's host directory and reaching the same names through the volume. Error replies are
 * then read at the client end of the rig, one for each failure provoked.
 */
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>

#include "common/Diagnostics.h"
#include "tests/support/Rig.h"

namespace oxbel::test {
namespace {

// Members are initialised in the order they are declared: rig, then started, which runs
// rig.start(), then server, which takes its reference from the started rig. Keep that order when
// adding members.
class HostFiles : public testing::Test {
 protected:
  // A failed start can't stop the test from a member initialiser, so it is asserted here, where a
  // fatal failure keeps the test body from running. exchange also takes the reply to openSession
  // off the stream, leaving it empty for the test.
  void SetUp() override {
    ASSERT_TRUE(started);
    ASSERT_EQ(rig.exchange(req::openSession(240)).size(), 1u);
  }
  std::string path(const std::string& name) { return rig.drive("OxBoot", 0) + "/" + name; }
  // The file of drive 0 of the mounted volume with that host name.
  volumes::VolumeFile file(const std::string& name) {
    // Just the host name is filled in, with a default FileInfo, so a test can also name a file
    // that is missing or not yet written.
    return server.session().volume->listedFile(0, DirEntry{name, FileInfo{}, "", {}});
  }
  Rig rig;
  bool started = rig.start();
  Server& server = rig.server();
};

// The return value of read tells whether the file was found; whether its content was delivered is
// told separately by the HostResult.
TEST_F(HostFiles, ReadsWholeFilesOrReportsTheirLength) {
  writeFile(path("empty"), "");
  writeFile(path("twenty"), "ABCDEFGHIJKLMNOPQRST");
  FileInfo info;
  std::vector<uint8_t> data;
  HostResult read;
  EXPECT_FALSE(server.session().volume->read(file("missing"), info, data, read));
  ASSERT_TRUE(server.session().volume->read(file("empty"), info, data, read));
  EXPECT_TRUE(read);
  EXPECT_EQ(info.length, 0u);
  // With a limit of 8 for 20 bytes the file still counts as found, but read holds EFBIG and info
  // the full length, 20.
  ASSERT_TRUE(server.session().volume->read(file("twenty"), info, data, read, 8));
  EXPECT_EQ(read.code(), EFBIG);
  EXPECT_EQ(info.length, 20u);
  ASSERT_TRUE(server.session().volume->read(file("twenty"), info, data, read));
  EXPECT_EQ(std::string(data.begin(), data.end()), "ABCDEFGHIJKLMNOPQRST");
}

// The old content has 20 bytes and the new one 3, so bytes left over from a write without
// truncation would show.
TEST_F(HostFiles, WritesReplaceTheWholeFile) {
  writeFile(path("old"), "a longer old content");
  const uint8_t data[] = {1, 2, 3};
  EXPECT_TRUE(server.writeFile(*server.session().volume, file("old"), data, 3));
  EXPECT_EQ(readFile(path("old")), (Bytes{1, 2, 3}));
  EXPECT_TRUE(server.writeFile(*server.session().volume, file("old"), data, 0));
  EXPECT_EQ(readFile(path("old")), Bytes{});

  // Null data with a length writes that many zero bytes, here 65636, which is more than 16 bits
  // can count.
  EXPECT_TRUE(server.writeFile(*server.session().volume, file("zeros"), nullptr, 65536 + 100));
  EXPECT_EQ(readFile(path("zeros")), Bytes(65536 + 100, 0));
  EXPECT_TRUE(server.writeFile(*server.session().volume, file("zeros"), nullptr, 0));
  EXPECT_EQ(readFile(path("zeros")), Bytes{});
}

TEST_F(HostFiles, AFailedWriteIsReportedAndAnswered) {
  // The operator learns the path and the reason; the client gets the error that fits it.
  std::string target = path("no/such/dir");
  const uint8_t data[] = {1};
  testing::internal::CaptureStderr();
  int error = server.writeFile(*server.session().volume, file("no/such/dir"), data, 1).code();
  std::string console = testing::internal::GetCapturedStderr();
  EXPECT_EQ(error, ENOENT);
  EXPECT_EQ(console,
            wrapText("Oxbel: ",
                     "error: Cannot write '" + target + "': " + std::strerror(ENOENT) + "\n", 80));
  EXPECT_FALSE(exists(target));

  testing::internal::CaptureStderr();
  error =
      server.writeFile(*server.session().volume, file(std::string(300, 'A')), nullptr, 10).code();
  console = testing::internal::GetCapturedStderr();
  EXPECT_EQ(error, ENAMETOOLONG);
  EXPECT_NE(console.find("File name too long"), std::string::npos) << console;

  struct Case {
    int error;
    uint8_t number;
    const char* text;
    // Rows that leave out the step are failures of a plain write.
    HostStep step = HostStep::kWrite;
  };
  // The step matters as much as the error: ENAMETOOLONG is 204 for a write or a copy's output, but
  // 199 for a read or a change.
  const Case cases[] = {
      {ENAMETOOLONG, 204, "Bad filename"},
      {EINVAL, 204, "Bad filename"},
      {EILSEQ, 204, "Bad filename"},
      {ENOSPC, 199, "Disc error"},
      {EACCES, 199, "Disc error"},
      {EIO, 199, "Disc error"},
      {ENOENT, 214, "Can't open output file", HostStep::kCopyOutput},
      {EROFS, 214, "Can't open output file", HostStep::kCopyOutput},
      {ENAMETOOLONG, 204, "Bad filename", HostStep::kCopyOutput},
      {ENOSPC, 199, "Disc error", HostStep::kCopyOutput},
      {ENAMETOOLONG, 199, "Disc error", HostStep::kRead},
      {EACCES, 199, "Disc error", HostStep::kChange},
      {ENAMETOOLONG, 199, "Disc error", HostStep::kChange},
      {ENOENT, 214, "Can't open input file", HostStep::kCopyInput},
  };
  for (const Case& c : cases) {
    EXPECT_TRUE(server.failHost(HostResult::failure(c.error), c.step));
    Reply reply = rig.client().readReply();
    EXPECT_EQ(describe(reply), errorOf(c.number, c.text)) << c.error;
  }
}

// x and y hold their claims until the test ends. Mode 0 means that no claim has exactly this
// identity: another letter case, another number or a trailing space is enough to differ.
TEST_F(HostFiles, OpenModesCompareWholeIdentities) {
  OpenFiles& open = server.shared().openFiles;
  OpenFileClaim x = open.claim("1:2/_doX", 3);
  OpenFileClaim y = open.claim("1:2/_doY", 1);
  // A claim given up (its channel closed) does not count.
  open.claim("1:2/_doZ", 2).release();
  struct Case {
    const char* identity;
    int mode;
  };
  const Case cases[] = {
      {"1:2/_doX", 3}, {"1:2/_dox", 0}, {"1:3/_doX", 0},
      {"1:2/_doY", 1}, {"1:2/_doZ", 0}, {"1:2/_doX ", 0},
  };
  for (const Case& c : cases) {
    // Only the identity varies between the cases, so the drive and the name $.X can't be what
    // decides the match.
    volumes::VolumeFile named{0, "$.X", "", c.identity, {}};
    EXPECT_EQ(server.openModeOf(named), c.mode) << c.identity;
    EXPECT_EQ(server.isFileOpen(named), c.mode != 0) << c.identity;
  }
}

// Both checks return true when they have sent an error reply, and false, with nothing sent, when
// the caller may go on.
TEST_F(HostFiles, ChecksAnswerOnlyWhenTheyFail) {
  writeFile(path("here"), "12345");
  writeSidecar(path("here"), 0x1900, 0x8023, 8);
  FileInfo info;
  EXPECT_FALSE(server.failIfExists(file("missing")));
  EXPECT_FALSE(server.getInfoOrFail(file("here"), info));
  // The length is that of the content "12345"; the load address comes from the sidecar.
  EXPECT_EQ(info.length, 5u);
  EXPECT_EQ(info.load, 0x1900u);
  EXPECT_EQ(rig.stream().clientAvailable(), 0u);

  EXPECT_TRUE(server.failIfExists(file("here")));
  Reply reply = rig.client().readReply();
  EXPECT_EQ(describe(reply), errorOf(kExists));
  EXPECT_TRUE(server.getInfoOrFail(file("missing"), info));
  reply = rig.client().readReply();
  EXPECT_EQ(describe(reply), errorOf(kNotFound));
}

}  // namespace
}  // namespace oxbel::test
