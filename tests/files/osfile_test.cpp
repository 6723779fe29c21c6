// OSFILE through real frames on real files.
#include <gtest/gtest.h>
#include <unistd.h>

#include "tests/support/Rig.h"

namespace oxbel::test {
namespace {

// The load and exec words in a reply when no metadata is stored: for a missing file, with length
// 0, and for a host file without a sidecar, with its real length.
constexpr uint32_t kX = 0xDEADDEAD;

class OsfileTest : public testing::Test {
 protected:
  void SetUp() override { rig.startSession(); }

  // A null data sends no data frame at all, while an empty Bytes still sends one, empty. The
  // result is the text of every reply to the whole request.
  std::string file(uint8_t a, const std::string& spec, const std::vector<uint32_t>& words = {},
                   const Bytes* data = nullptr) {
    std::vector<Bytes> frames = req::osfile(a, spec, words);
    if (data != nullptr) frames.push_back(*data);
    return describe(rig.exchange(frames));
  }
  // The length is passed apart from the data so that a test can announce more bytes than it sends.
  // The range starts at 0x1000, so a length of 5 gives the end 0x1005.
  std::string save(const std::string& spec, uint32_t load, uint32_t exec, const Bytes& data,
                   uint32_t length) {
    return file(0, spec, {load, exec, 0x1000, 0x1000 + length}, &data);
  }
  // A request that must be served at once shows that the link is still in step.
  void expectInStep() { EXPECT_EQ(describe(rig.exchange(req::osfscOption(2, 5))), "empty"); }

  Rig rig;
};

TEST_F(OsfileTest, SaveReadInformationAndLoad) {
  std::string path = hostFile(rig, "HELLO");
  EXPECT_EQ(save(":0.$.HELLO", 0x1900, 0x8023, bytesOf("hello"), 5),
            wordData({0x1900, 0x8023, 5, 0}) + " | byte 1");
  EXPECT_EQ(readFile(path), bytesOf("hello"));
  // The sidecar holds load, exec and attributes; the length in the replies is not among them.
  EXPECT_EQ(readFile(path + ".lea"), wordsOf({0x1900, 0x8023, 0}));
  EXPECT_EQ(file(5, ":0.$.HELLO"), wordData({0x1900, 0x8023, 5, 0}) + " | byte 1");
  EXPECT_EQ(file(255, ":0.$.HELLO"),
            wordData({0x1900, 0x8023, 5, 0}) + " | byte 1 | " + dataOf(bytesOf("hello")));

  // A short data frame is made up with zeros; an empty range saves an empty file.
  EXPECT_EQ(save(":0.$.SHORT", 0, 0, bytesOf("abc"), 6), wordData({0, 0, 6, 0}) + " | byte 1");
  EXPECT_EQ(readFile(hostFile(rig, "SHORT")), (Bytes{'a', 'b', 'c', 0, 0, 0}));
  EXPECT_EQ(save(":0.$.SHORT", 1, 2, Bytes(), 0), wordData({1, 2, 0, 0}) + " | byte 1");
  EXPECT_EQ(readFile(hostFile(rig, "SHORT")), Bytes());
}

TEST_F(OsfileTest, MissingFiles) {
  // The functions that read or delete send the four words even for a missing file; the catalogue
  // writes below answer with the byte alone.
  const std::string missing = wordData({kX, kX, 0, 0}) + " | byte 0";
  EXPECT_EQ(file(5, ":0.$.NONE"), missing);
  EXPECT_EQ(file(6, ":0.$.NONE"), missing);
  EXPECT_EQ(file(255, ":0.$.NONE"), missing);
  for (uint8_t a : {1, 2, 3, 4}) EXPECT_EQ(file(a, ":0.$.NONE", {1, 2, 3, 4}), "byte 0");
  EXPECT_FALSE(exists(hostFile(rig, "NONE")));
  // A catalogue write to a missing file must not leave a sidecar without its file.
  EXPECT_FALSE(exists(hostFile(rig, "NONE") + ".lea"));
}

TEST_F(OsfileTest, CatalogueWritesLockingAndDelete) {
  std::string path = hostFile(rig, "PROG");
  writeFile(path, "0123456789");
  EXPECT_EQ(file(5, ":0.$.PROG"), wordData({kX, kX, 10, 0}) + " | byte 1");
  EXPECT_EQ(file(1, ":0.$.PROG", {0x1100, 0x1200, 0, 3}), "byte 1");
  EXPECT_EQ(file(2, ":0.$.PROG", {0x2100, 0x2200, 0, 0}), "byte 1");
  EXPECT_EQ(file(3, ":0.$.PROG", {0x3100, 0x3200, 0, 0}), "byte 1");
  // Function 1 set all the metadata, 2 only the load address and 3 only the exec address. So load
  // is 0x2100, exec is 0x3200, and the attributes are still the 3 from function 1.
  EXPECT_EQ(file(5, ":0.$.PROG"), wordData({0x2100, 0x3200, 10, 3}) + " | byte 1");
  EXPECT_EQ(file(4, ":0.$.PROG", {0, 0, 0, 8}), "byte 1");

  // A locked file is neither deleted nor overwritten; the save's frames are all read first.
  EXPECT_EQ(file(6, ":0.$.PROG"), "error 195 Locked");
  EXPECT_EQ(save(":0.$.PROG", 0, 0, bytesOf("new"), 3), "error 195 Locked");
  expectInStep();
  EXPECT_EQ(file(7, ":0.$.PROG", {0, 0, 0, 3}), "error 195 Locked");
  EXPECT_EQ(readFile(path), bytesOf("0123456789"));

  // Function 4 must work on a locked file, or it could not be unlocked. The zero load and exec
  // words sent here are ignored, as the next reply shows.
  EXPECT_EQ(file(4, ":0.$.PROG", {0, 0, 0, 0}), "byte 1");
  EXPECT_EQ(file(6, ":0.$.PROG"), wordData({0x2100, 0x3200, 10, 0}) + " | byte 1");
  EXPECT_FALSE(exists(path));
  EXPECT_FALSE(exists(path + ".lea"));
  // A file without a sidecar is deleted just the same.
  writeFile(hostFile(rig, "BARE"), "b");
  EXPECT_EQ(file(6, ":0.$.BARE"), wordData({kX, kX, 1, 0}) + " | byte 1");
  EXPECT_FALSE(exists(hostFile(rig, "BARE")));
}

TEST_F(OsfileTest, OpenFilesAreNotChanged) {
  writeFile(hostFile(rig, "OPEN"), "abc");
  ASSERT_EQ(describe(rig.exchange(req::osfindOpenInput(":0.$.OPEN"))), "byte 160");
  // The channel stays open for the whole test, and the lower-case name reaches the same file.
  EXPECT_EQ(file(6, ":0.$.open"), "error 194 Open");
  EXPECT_EQ(save(":0.$.OPEN", 0, 0, bytesOf("x"), 1), "error 194 Open");
  EXPECT_EQ(file(7, ":0.$.OPEN", {0, 0, 0, 1}), "error 194 Open");
  // Reading and the catalogue writes do not look at channels.
  EXPECT_EQ(file(255, ":0.$.OPEN"),
            wordData({kX, kX, 3, 0}) + " | byte 1 | " + dataOf(bytesOf("abc")));
  EXPECT_EQ(file(4, ":0.$.OPEN", {0, 0, 0, 8}), "byte 1");
  EXPECT_EQ(readFile(hostFile(rig, "OPEN")), bytesOf("abc"));
}

TEST_F(OsfileTest, CreateAndTheSizeLimit) {
  // The length is end minus start, as in a save, but no data frame follows.
  EXPECT_EQ(file(7, ":0.$.ZERO", {0x1900, 0x1901, 0x1000, 0x1000 + 100000}),
            wordData({0x1900, 0x1901, 100000, 0}) + " | byte 1");
  EXPECT_EQ(readFile(hostFile(rig, "ZERO")), Bytes(100000, 0));
  EXPECT_EQ(readFile(hostFile(rig, "ZERO") + ".lea"), wordsOf({0x1900, 0x1901, 0}));

  // 0x1000000 is 16,777,216 bytes, one more than the largest file, 0xFFFFFF.
  EXPECT_EQ(file(7, ":0.$.BIG", {0, 0, 0, 0x1000000}), "error 198 Too big (16 MB limit)");
  // An end below the start is a length near 4 GB; the data frame is still read, not kept.
  Bytes data(1000, 'd');
  // In 32 bits 0x1000 - 0x2000 wraps to 0xFFFFF000.
  EXPECT_EQ(file(0, ":0.$.BIG", {0, 0, 0x2000, 0x1000}, &data), "error 198 Too big (16 MB limit)");
  expectInStep();
  EXPECT_EQ(file(0, ":0.$.BIG", {0, 0, 0, 0x1000000}, &data), "error 198 Too big (16 MB limit)");
  expectInStep();
  EXPECT_FALSE(exists(hostFile(rig, "BIG")));
  EXPECT_LE(rig.server().transferSize(), 65536u);

  std::string path = hostFile(rig, "HUGE");
  writeFile(path, "");
  // truncate sets the length without the test having to write 16 MB.
  ASSERT_EQ(truncate(path.c_str(), 0x1000000), 0);
  EXPECT_EQ(file(255, ":0.$.HUGE"), "error 198 Too big (16 MB limit)");
  ASSERT_EQ(truncate(path.c_str(), 0xFFFFFF), 0);
  std::vector<Reply> replies = rig.exchange(req::osfileLoad(":0.$.HUGE"));
  // The three replies are the words, the byte and the data.
  ASSERT_EQ(replies.size(), 3u);
  EXPECT_EQ(replies[2].data.size(), 0xFFFFFFu);
  EXPECT_EQ(rig.server().transferSize(), 65536u);
}

TEST_F(OsfileTest, FunctionsWithoutAMeaningGiveZerosAndOne) {
  // An int prints as a number in the failure message, where a uint8_t would print as a character.
  for (int a : {8, 100, 254}) {
    // No file ANY exists, yet the reply is not the one for a missing file.
    EXPECT_EQ(file(static_cast<uint8_t>(a), ":0.$.ANY"), wordData({0, 0, 0, 0}) + " | byte 1") << a;
    expectInStep();
  }
}

}  // namespace
}  // namespace oxbel::test
