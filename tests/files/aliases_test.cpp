// Several file specifications can reach one host file: a drive without a directory of its own is
// served from drive 0's or drive 2's, and names that differ only in letter case reach the file
// the host holds. The checks against open channels look at the host file, so no alias gets past
// them.
#include <gtest/gtest.h>

#include <filesystem>

#include "tests/support/Rig.h"

namespace oxbel::test {
namespace {

constexpr const char* kOpen = "error 194 Open";

class AliasTest : public testing::Test {
 protected:
  void SetUp() override {
    writeFile(hostFile(rig, "HELLO"), "source");
    writeSidecar(hostFile(rig, "HELLO"), 0x1900, 0x8023, 0);
    rig.startSession();
  }
  std::string exchange(const std::vector<Bytes>& frames) { return describe(rig.exchange(frames)); }
  std::string open(uint8_t a, const std::string& spec) {
    return exchange(req::osfindOpen(a, spec));
  }
  std::string save(const std::string& spec, const std::string& data) {
    return exchange(req::osfileSave(spec, 0, 0, bytesOf(data)));
  }
  void expectSourceWhole() {
    EXPECT_EQ(readFile(hostFile(rig, "HELLO")), bytesOf("source"));
    EXPECT_EQ(readFile(hostFile(rig, "HELLO") + ".lea"), wordsOf({0x1900, 0x8023, 0}));
  }

  Rig rig;
};

TEST_F(AliasTest, AnOpenFileIsOpenUnderEveryNameThatReachesIt) {
  // Drives 1, 4 and 5 and every drive above 7 are drive 0 here; letter case does not matter.
  const char* aliases[] = {":1.$.HELLO", ":4.$.HELLO", ":5.$.hello", ":9.$.HeLLo", ":0.$.hello"};
  writeFile(rig.drive("OxBoot", 2) + "/_doX", "x");
  ASSERT_EQ(open(0x40, ":0.$.HELLO"), "byte 160");
  for (const char* alias : aliases) {
    SCOPED_TRACE(alias);
    EXPECT_EQ(open(0x80, alias), kOpen);
    EXPECT_EQ(open(0xC0, alias), kOpen);
    EXPECT_EQ(save(alias, "new"), kOpen);
    EXPECT_EQ(exchange(req::osfileCreate(alias, 0, 0, 3)), kOpen);
    EXPECT_EQ(exchange(req::osfileDelete(alias)), kOpen);
    EXPECT_EQ(exchange(req::rename(alias, ":0.$.OTHER")), kOpen);
    EXPECT_EQ(exchange(req::copy(":2.$.X", alias)), kOpen);
  }
  // Readers share a file under any of its names.
  EXPECT_EQ(open(0x40, ":1.$.hello"), "byte 161");
  expectSourceWhole();
}

TEST_F(AliasTest, ACopyThatOpensItsOutputFirstIsRefusedItsInput) {
  // Output through drive 1 empties the file at once; the input through drive 0 is then the same
  // file and is refused, instead of reading nothing and writing the emptied file back.
  ASSERT_EQ(open(0x80, ":1.$.COPY"), "byte 160");
  EXPECT_EQ(open(0x40, ":0.$.COPY"), kOpen);
  // A save through an alias of a file open for update would be lost at the close.
  ASSERT_EQ(open(0xC0, ":0.$.HELLO"), "byte 161");
  EXPECT_EQ(save(":1.$.HELLO", "new"), kOpen);
  EXPECT_EQ(exchange(req::osfileDelete(":4.$.HELLO")), kOpen);
  EXPECT_EQ(exchange(req::osfindClose(161)), "empty");
  expectSourceWhole();
}

TEST_F(AliasTest, FilesThatDifferInLetterCaseOnTheHostAreTwoFiles) {
  writeFile(hostFile(rig, "hello"), "other");
  ASSERT_EQ(open(0xC0, ":0.$.HELLO"), "byte 160");
  EXPECT_EQ(open(0xC0, ":0.$.hello"), "byte 161");
  EXPECT_EQ(open(0x40, ":2.$.HELLO"), "byte 0");
}

// A volume reached through a symbolic link, and a drive directory that is a link to another
// volume's, are the same host files: a file open through one spelling is open through the others.
TEST_F(AliasTest, AFileIsOneOpenFileThroughLinkedVolumesAndDrives) {
  std::filesystem::create_directory_symlink(rig.volumesDir() + "/OxBoot",
                                            rig.volumesDir() + "/Linked");
  rig.makeVolume("Other", "2");
  std::filesystem::create_directory_symlink(rig.drive("OxBoot", 0), rig.drive("Other", 0));
  ASSERT_EQ(open(0xC0, ":0.$.HELLO"), "byte 160");
  for (const char* volume : {"Linked", "Other"}) {
    SCOPED_TRACE(volume);
    ASSERT_EQ(rig.exchange(req::vol(volume)).size(), 2u);
    EXPECT_EQ(save(":0.$.HELLO", "lost"), kOpen);
    EXPECT_EQ(open(0x40, ":0.$.hello"), kOpen);
    EXPECT_EQ(exchange(req::osfileDelete(":0.$.HELLO")), kOpen);
    expectSourceWhole();
  }
  // Closed, the file is free under every spelling.
  ASSERT_EQ(exchange(req::osfindClose(160)), "empty");
  EXPECT_EQ(save(":0.$.HELLO", "new"), wordData({0, 0, 3, 0}) + " | byte 1");
  EXPECT_EQ(readFile(hostFile(rig, "HELLO")), bytesOf("new"));
}

}  // namespace
}  // namespace oxbel::test
