/*
 * Exercises the server methods that take a host path as a string: reading into a caller's buffer,
 * measuring, replacing and zero-filling files, and asking whether a path exists or is open. Paths
 * are built from the rig's own drive directory, so a test can prepare a file or look at the
 * outcome without the server. A failure shows up in up to three places, which the tests check
 * separately: the returned result, the message on stderr and the error reply that failHost or one
 * of the checks sends to the client.
 */
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>

#include "common/Diagnostics.h"
#include "tests/support/Rig.h"

namespace oxbel::test {
namespace {

// server refers into rig and is initialised after started has run rig.start(), so the order of the
// three members below matters.
class HostFiles : public testing::Test {
 protected:
  // The reply to openSession is consumed here; left on the stream, it would be taken for the first
  // reply a test reads.
  void SetUp() override {
    ASSERT_TRUE(started);
    ASSERT_EQ(rig.exchange(req::openSession(240)).size(), 1u);
  }
  std::string path(const std::string& name) { return rig.drive("OxBoot", 0) + "/" + name; }
  Rig rig;
  bool started = rig.start();
  Server& server = rig.server();
};

// kUnknown keeps a missing file apart from an empty one, whose length is 0.
TEST_F(HostFiles, ReadsWholeFilesOrReportsTheUnknownLength) {
  writeFile(path("empty"), "");
  writeFile(path("twenty"), "ABCDEFGHIJKLMNOPQRST");
  uint8_t buffer[32];
  // The fill value shows which bytes a read has touched.
  std::memset(buffer, 0xEE, sizeof buffer);
  EXPECT_EQ(server.readHostFile(path("missing"), buffer, 8), kUnknown);
  EXPECT_EQ(buffer[0], 0xEE) << "left untouched";
  EXPECT_EQ(server.readHostFile(path("empty"), buffer, 8), 0u);
  // The size given is a limit: of the 20 bytes 8 are copied, and the result is the count copied,
  // not the file's length. The ninth byte, still 0xEE, proves that nothing was written beyond it.
  // Use hostFileLength for the full length.
  EXPECT_EQ(server.readHostFile(path("twenty"), buffer, 8), 8u);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(buffer), 9), "ABCDEFGH\xEE");
  EXPECT_EQ(server.readHostFile(path("twenty"), buffer, 32), 20u);

  EXPECT_EQ(server.hostFileLength(path("missing")), kUnknown);
  EXPECT_EQ(server.hostFileLength(path("empty")), 0u);
  EXPECT_EQ(server.hostFileLength(path("twenty")), 20u);
  EXPECT_FALSE(server.hostFileExists(path("missing")));
  EXPECT_TRUE(server.hostFileExists(path("empty")));
  // A directory counts as existing too; this path is that of a whole drive.
  EXPECT_TRUE(server.hostFileExists(rig.drive("OxBoot", 2)));
}

// Each second write is shorter than what the file holds, so it passes only if the old content is
// cut off. A length of 0 leaves an empty file and does not remove it.
TEST_F(HostFiles, WritesReplaceTheWholeFile) {
  writeFile(path("old"), "a longer old content");
  const uint8_t data[] = {1, 2, 3};
  EXPECT_TRUE(server.writeHostFile(path("old"), data, 3));
  EXPECT_EQ(readFile(path("old")), (Bytes{1, 2, 3}));
  EXPECT_TRUE(server.writeHostFile(path("old"), data, 0));
  EXPECT_EQ(readFile(path("old")), Bytes{});

  EXPECT_TRUE(server.createZeroFile(path("zeros"), 65536 + 100));
  EXPECT_EQ(readFile(path("zeros")), Bytes(65536 + 100, 0));
  EXPECT_TRUE(server.createZeroFile(path("zeros"), 0));
  EXPECT_EQ(readFile(path("zeros")), Bytes{});
}

TEST_F(HostFiles, AFailedWriteIsReportedAndAnswered) {
  // The operator learns the path and the reason; the client gets the error that fits it.
  std::string target = path("no/such/dir");
  const uint8_t data[] = {1};
  // The capture spans only this one call, so the comparison below sees no other output.
  testing::internal::CaptureStderr();
  int error = server.writeHostFile(target, data, 1).code();
  std::string console = testing::internal::GetCapturedStderr();
  EXPECT_EQ(error, ENOENT);
  // The expected message is wrapped by the same function, because the length of the path, and with
  // it the place of a line break, depends on the rig's directory.
  EXPECT_EQ(console,
            wrapText("Oxbel: ",
                     "error: Cannot write '" + target + "': " + std::strerror(ENOENT) + "\n", 80));
  EXPECT_FALSE(exists(target));

  // 300 letters are more than the 255 bytes that common file systems allow for one name, so the
  // file can't be created at all.
  std::string tooLong = path(std::string(300, 'A'));
  testing::internal::CaptureStderr();
  error = server.createZeroFile(tooLong, 10).code();
  console = testing::internal::GetCapturedStderr();
  EXPECT_EQ(error, ENAMETOOLONG);
  EXPECT_NE(console.find("File name too long"), std::string::npos) << console;

  struct Case {
    int error;
    uint8_t number;
    const char* text;
    HostStep step = HostStep::kWrite;
  };
  // One error can have several answers. ENOENT on a copy gives 214 for either side, with a text
  // that names the input or the output, while ENOSPC gives 199 even for a copy's output.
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
    // failHost returns true after replying; reading that reply at once keeps each case from seeing
    // the one before.
    EXPECT_TRUE(server.failHost(HostResult::failure(c.error), c.step));
    Reply reply = rig.client().readReply();
    EXPECT_EQ(describe(reply), errorOf(c.number, c.text)) << c.error;
  }
}

TEST_F(HostFiles, OpenModesCompareWholeHostPaths) {
  OpenFiles& open = server.shared().openFiles;
  // No file is made at these paths: claims are found by comparing the strings alone, so a trailing
  // space already makes another file.
  OpenFileClaim x = open.claim("/v/GAMES/0/_doX", 3);
  OpenFileClaim y = open.claim("/v/GAMES/0/_doY", 1);
  // A claim given up (its channel closed) does not count.
  open.claim("/v/GAMES/0/_doZ", 2).release();
  struct Case {
    const char* path;
    int mode;
  };
  // Host names that differ in letter case are different files.
  const Case cases[] = {
      {"/v/GAMES/0/_doX", 3}, {"/v/GAMES/0/_dox", 0}, {"/v/GAMES/2/_doX", 0},
      {"/v/GAMES/0/_doY", 1}, {"/v/GAMES/0/_doZ", 0}, {"/v/GAMES/0/_doX ", 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(server.openModeOf(c.path), c.mode) << c.path;
    // A file is open exactly when its mode is not 0, so the two methods have to agree in each
    // case.
    EXPECT_EQ(server.isHostFileOpen(c.path), c.mode != 0) << c.path;
  }
}

TEST_F(HostFiles, ChecksAnswerOnlyWhenTheyFail) {
  writeFile(path("here"), "12345");
  writeSidecar(path("here"), 0x1900, 0x8023, 8);
  FileInfo info;
  EXPECT_FALSE(server.failIfExists(path("missing")));
  EXPECT_FALSE(server.getInfoOrFail(path("here"), info));
  EXPECT_EQ(info.length, 5u);
  EXPECT_EQ(info.load, 0x1900u);
  // This has to come before the failing calls, to show that the successful checks sent nothing.
  EXPECT_EQ(rig.stream().clientAvailable(), 0u);

  EXPECT_TRUE(server.failIfExists(path("here")));
  Reply reply = rig.client().readReply();
  EXPECT_EQ(describe(reply), errorOf(kExists));
  // info still holds the values of the earlier file, so the return value, not info, tells that
  // this one is missing.
  EXPECT_TRUE(server.getInfoOrFail(path("missing"), info));
  reply = rig.client().readReply();
  EXPECT_EQ(describe(reply), errorOf(kNotFound));
}

}  // namespace
}  // namespace oxbel::test
