// The system calls of the host operations can be replaced: a write that fails with ENOSPC under
// a save over real frames is an error reply, and the old file stays whole.
#include <fcntl.h>
#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <set>

#include "host/SystemCalls.h"
#include "tests/support/Rig.h"

namespace oxbel::test {
namespace {

// Fails the Nth write (counting from 1) and every write after it with ENOSPC. Without unnamed
// files, the file system cannot make a file without a name, and files are replaced through
// named temporaries.
class FullDisc : public SystemCalls {
 public:
  FullDisc(int failFrom, bool unnamedFiles) : failFrom_(failFrom), unnamedFiles_(unnamedFiles) {}
  int open(const char* path, int flags, mode_t mode) override {
    if (!unnamedFiles_ && (flags & O_TMPFILE) == O_TMPFILE) {
      errno = EOPNOTSUPP;
      return -1;
    }
    return SystemCalls::open(path, flags, mode);
  }
  ssize_t write(int fd, const void* data, size_t n) override {
    if (++writes_ >= failFrom_) {
      errno = ENOSPC;
      return -1;
    }
    return SystemCalls::write(fd, data, n);
  }

 private:
  int failFrom_;
  bool unnamedFiles_;
  int writes_ = 0;
};

std::string save(Rig& rig, const std::string& spec, const Bytes& data) {
  std::vector<Bytes> frames = req::osfileSave(spec, 0x1900, 0x8023, data);
  return describe(rig.exchange(frames));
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
    rig.construct().useSystemCalls(calls);
    rig.startSession();
  }

  Rig rig;
  std::string old;
};

// Under both ways of replacing a file.
class FullDiscTest : public SystemCallSeam, public testing::WithParamInterface<bool> {};

TEST_P(FullDiscTest, AFullDiscUnderASaveIsADiscErrorAndLeavesTheOldFileWhole) {
  FullDisc disc(1, GetParam());
  start(disc);
  EXPECT_EQ(save(rig, ":0.$.OLD", bytesOf("new")), "error 199 Disc error");
  EXPECT_EQ(readFile(old), bytesOf("old contents"));
  EXPECT_EQ(readFile(old + ".lea"), wordsOf({0x1900, 0x1900, 0}));
  EXPECT_EQ(namesIn(rig.drive("OxBoot", 0)), (std::set<std::string>{"_doOLD", "_doOLD.lea"}));
}

// The content reaches the disc, its sidecar does not: a new file must not stay without it.
TEST_P(FullDiscTest, ANewFileWhoseSidecarMeetsAFullDiscIsRemoved) {
  FullDisc disc(2, GetParam());
  start(disc);
  EXPECT_EQ(save(rig, ":0.$.NEW", bytesOf("new")), "error 199 Disc error");
  EXPECT_EQ(namesIn(rig.drive("OxBoot", 0)), (std::set<std::string>{"_doOLD", "_doOLD.lea"}));
  EXPECT_EQ(readFile(old), bytesOf("old contents"));
}

// Without a full disc both ways replace the old file and make new ones.
TEST_P(FullDiscTest, WithRoomBothWaysReplaceAndCreate) {
  FullDisc disc(1000, GetParam());
  start(disc);
  const std::string saved = "data 00 19 00 00 23 80 00 00 03 00 00 00 00 00 00 00 | byte 1";
  EXPECT_EQ(save(rig, ":0.$.OLD", bytesOf("new")), saved);
  EXPECT_EQ(save(rig, ":0.$.NEW", bytesOf("two")), saved);
  EXPECT_EQ(readFile(old), bytesOf("new"));
  EXPECT_EQ(readFile(hostFile(rig, "NEW")), bytesOf("two"));
  EXPECT_EQ(namesIn(rig.drive("OxBoot", 0)),
            (std::set<std::string>{"_doNEW", "_doNEW.lea", "_doOLD", "_doOLD.lea"}));
}

INSTANTIATE_TEST_SUITE_P(UnnamedOrTemporary, FullDiscTest, testing::Bool(),
                         [](const testing::TestParamInfo<bool>& unnamed) {
                           return unnamed.param ? "UnnamedFile" : "NamedTemporary";
                         });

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
