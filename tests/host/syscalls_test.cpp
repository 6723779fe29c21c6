// The system calls of the host operations can be replaced: a write that fails with ENOSPC under
// a save over real frames is an error reply, and the old file stays whole.
#include <gtest/gtest.h>

#include <cerrno>

#include "host/SystemCalls.h"
#include "tests/files/FilesRig.h"
#include "tests/support/FaultServer.h"

namespace oxbel::test {
namespace {

// Fails the Nth write (counting from 1) and every write after it with ENOSPC.
class FullDisc : public SystemCalls {
 public:
  explicit FullDisc(int failFrom) : failFrom_(failFrom) {}
  ssize_t write(int fd, const void* data, size_t n) override {
    if (++writes_ >= failFrom_) {
      errno = ENOSPC;
      return -1;
    }
    return SystemCalls::write(fd, data, n);
  }

 private:
  int failFrom_;
  int writes_ = 0;
};

std::string save(Rig& rig, const std::string& spec, const Bytes& data) {
  std::vector<Bytes> frames =
      files_test::osfile(0, spec, {0x1900, 0x8023, 0, static_cast<uint32_t>(data.size())});
  frames.push_back(data);
  return files_test::describe(rig.exchange(frames));
}

// Counts the directories opened for reading.
class CountingListings : public SystemCalls {
 public:
  DIR* opendir(const char* path) override {
    ++listings;
    return SystemCalls::opendir(path);
  }
  int listings = 0;
};

class SystemCallSeam : public testing::Test {
 protected:
  void SetUp() override {
    old = hostFile(rig, "OLD");
    writeFile(old, "old contents");
    writeSidecar(old, 0x1900, 0x1900, 0);
  }
  void start(SystemCalls& calls) {
    rig.construct<MyServer>().useSystemCalls(calls);
    rig.startSession();
  }

  Rig rig;
  std::string old;
};

TEST_F(SystemCallSeam, AFullDiscUnderASaveIsADiscErrorAndLeavesTheOldFileWhole) {
  FullDisc disc(1);
  start(disc);
  EXPECT_EQ(save(rig, ":0.$.OLD", bytesOf("new")), "error 199 Disc error");
  EXPECT_EQ(readFile(old), bytesOf("old contents"));
  EXPECT_EQ(readFile(old + ".lea"), wordsOf({0x1900, 0x1900, 0}));
}

// The content reaches the disc, its sidecar does not: a new file must not stay without it.
TEST_F(SystemCallSeam, ANewFileWhoseSidecarMeetsAFullDiscIsRemoved) {
  FullDisc disc(2);
  start(disc);
  EXPECT_EQ(save(rig, ":0.$.NEW", bytesOf("new")), "error 199 Disc error");
  EXPECT_FALSE(exists(hostFile(rig, "NEW")));
  EXPECT_FALSE(exists(hostFile(rig, "NEW") + ".lea"));
  EXPECT_EQ(readFile(old), bytesOf("old contents"));
}

// The first save reads the drive's names once; later ones need not read them again.
TEST_F(SystemCallSeam, ASaveOfANewFileListsItsDirectoryAtMostOnce) {
  CountingListings counting;
  start(counting);
  int before = counting.listings;
  for (const char* spec : {":0.$.NEW1", ":0.$.NEW2"})
    EXPECT_EQ(save(rig, spec, bytesOf("new")),
              "data 00 19 00 00 23 80 00 00 03 00 00 00 00 00 00 00 | byte 1");
  EXPECT_LE(counting.listings - before, 1);
}

}  // namespace
}  // namespace oxbel::test
