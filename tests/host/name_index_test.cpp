// The host's index of directory names stays true against changes made by others and by the
// server itself, at once (within the same timestamp tick), whether the directory is watched or
// has to be checked against its stamp.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <string>

#include "host/SystemCalls.h"
#include "tests/support/Rig.h"

namespace oxbel::test {
namespace {

class NullLink : public Link {
 public:
  void reset() override {}
  bool pending() override { return false; }
  int receive(uint8_t*, int) override { return 0; }
  void send(const uint8_t*, uint8_t, int) override {}
  std::string description() const override { return "none"; }
};

// A host without inotify: every directory goes by its stamp.
class NoInotify : public SystemCalls {
 public:
  int inotify_init1(int) override {
    errno = EMFILE;
    return -1;
  }
};

class NameIndexTest : public testing::TestWithParam<bool> {
 protected:
  void SetUp() override {
    if (!GetParam()) server.useSystemCalls(noInotify);
  }
  std::string at(const std::string& name) const { return dir.path() + "/" + name; }
  // The entry matchHostName finds for name, or "-" for none.
  std::string match(const std::string& name) {
    std::string actual;
    return server.matchHostName(dir.path(), name, actual) ? actual : "-";
  }

  TempDir dir;
  ProgramSettings settings;
  NullLink link;
  NoInotify noInotify;
  MyServer server{settings, link};
};

TEST_P(NameIndexTest, ChangesByOthersAreSeenAtOnce) {
  EXPECT_EQ(match("boot"), "-");
  writeFile(at("BOOT"), "");
  EXPECT_EQ(match("boot"), "BOOT");
  std::filesystem::rename(at("BOOT"), at("Boot"));
  EXPECT_EQ(match("boot"), "Boot");
  writeFile(at("BOOT"), "");
  EXPECT_EQ(match("boot"), "BOOT");  // the first in byte order
  std::filesystem::remove(at("BOOT"));
  EXPECT_EQ(match("boot"), "Boot");
  std::filesystem::rename(at("Boot"), at("boot"));
  EXPECT_EQ(match("boot"), "-");  // the exact name exists
  std::filesystem::remove(at("boot"));
  EXPECT_EQ(match("BOOT"), "-");
}

TEST_P(NameIndexTest, ADirectoryReplacedUnderTheSamePathIsReadAgain) {
  writeFile(at("D/ELITE"), "");
  std::string actual;
  EXPECT_TRUE(server.matchHostName(at("D"), "elite", actual));
  std::filesystem::rename(at("D"), at("OLD"));
  EXPECT_FALSE(server.matchHostName(at("D"), "elite", actual));
  writeFile(at("D/Elite"), "");
  EXPECT_TRUE(server.matchHostName(at("D"), "elite", actual));
  EXPECT_EQ(actual, "Elite");
}

TEST_P(NameIndexTest, TheServersOwnChangesAreSeen) {
  EXPECT_EQ(match("new"), "-");
  const uint8_t data[] = {1};
  ASSERT_TRUE(server.replaceHostFile(at("NEW"), data, 1));
  EXPECT_EQ(match("new"), "NEW");
  ASSERT_TRUE(server.renameHostFile(at("NEW"), at("Other")));
  EXPECT_EQ(match("new"), "-");
  EXPECT_EQ(match("OTHER"), "Other");
  ASSERT_TRUE(server.removeHostFile(at("Other")));
  EXPECT_EQ(match("OTHER"), "-");
}

INSTANTIATE_TEST_SUITE_P(WatchedOrByStamp, NameIndexTest, testing::Bool(),
                         [](const testing::TestParamInfo<bool>& watched) {
                           return watched.param ? "Watched" : "ByStamp";
                         });

}  // namespace
}  // namespace oxbel::test
