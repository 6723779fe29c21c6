// Open, close, byte reads and writes, pointer, extent and flush, through real frames.
#include <gtest/gtest.h>
#include <unistd.h>

#include "tests/support/Rig.h"

namespace oxbel::test {
namespace {

class ChannelTest : public testing::Test {
 protected:
  void SetUp() override { rig.startSession(); }

  std::string open(uint8_t a, const std::string& spec) {
    return describe(rig.exchange(req::osfindOpen(a, spec)));
  }
  std::string bget(uint8_t channel) { return describe(rig.exchange(req::osbget(channel))); }
  std::string bput(uint8_t channel, uint8_t value) {
    return describe(rig.exchange(req::osbput(channel, value)));
  }
  std::string args(uint8_t a, uint8_t channel) {
    return describe(rig.exchange(req::osargs(a, channel)));
  }
  std::string args(uint8_t a, uint8_t channel, uint32_t value) {
    return describe(rig.exchange(req::osargs(a, channel, value)));
  }
  const Channel& channel(int number) { return rig.server().session().channels[number]; }

  Rig rig;
};

TEST_F(ChannelTest, AFileIsReadToTheEndMarkThenEOF) {
  writeFile(hostFile(rig, "HELLO"), "AB");
  EXPECT_EQ(open(0x40, ":0.$.HELLO"), "byte 160");
  EXPECT_EQ(args(2, 160), wordData({2}));
  EXPECT_EQ(bget(160), "byte 65");
  EXPECT_EQ(bget(160), "byte 66");
  EXPECT_EQ(args(0, 160), wordData({2}));
  EXPECT_EQ(describe(rig.exchange(req::osfscEndOfFile(160))), "byte 255");
  // The end mark is 0xFE with the carry flag, once; then an error until the pointer is set.
  EXPECT_EQ(rig.rawExchange(req::osbget(160)), (Bytes{0xAA, 0xAA, 0x55, 0x82, 0xFE, 0x01}));
  EXPECT_EQ(rig.rawExchange(req::osbget(160)),
            (Bytes{0xAA, 0xAA, 0x55, 0x02, 0x05, 0xDF, 'E', 'O', 'F', 0x00}));
  EXPECT_EQ(args(1, 160, 1), "empty");
  EXPECT_EQ(describe(rig.exchange(req::osfscEndOfFile(160))), "byte 0");
  EXPECT_EQ(bget(160), "byte 66");
  EXPECT_EQ(bget(160), "data fe 01");
  EXPECT_EQ(describe(rig.exchange(req::osfindClose(160))), "empty");
  EXPECT_EQ(bget(160), "error 222 Channel");
}

TEST_F(ChannelTest, OpenRepliesAndRefusals) {
  writeFile(hostFile(rig, "LOCKED"), "L");
  writeSidecar(hostFile(rig, "LOCKED"), 0, 0, 8);
  writeFile(hostFile(rig, "SHARED"), "S");
  EXPECT_EQ(open(0x40, ":0.$.MISSING"), "byte 0");
  EXPECT_EQ(open(0xC0, ":0.$.MISSING"), "byte 0");
  EXPECT_FALSE(exists(hostFile(rig, "MISSING")));
  EXPECT_EQ(open(0x80, ":0.$.LOCKED"), "error 195 Locked");
  // Update of a locked file opens; its first write is refused.
  EXPECT_EQ(open(0xC0, ":0.$.LOCKED"), "byte 160");
  EXPECT_EQ(bput(160, 1), "error 195 Locked");
  // Readers share a file, in any letter case; a writer must have it alone.
  EXPECT_EQ(open(0x40, ":0.$.SHARED"), "byte 161");
  EXPECT_EQ(open(0x7F, ":0.$.shared"), "byte 162");
  EXPECT_EQ(open(0xC0, ":0.$.SHARED"), "error 194 Open");
  EXPECT_EQ(open(0x80, ":0.$.Shared"), "error 194 Open");
  EXPECT_EQ(open(0x80, ":0.$.NEW"), "byte 163");
  EXPECT_EQ(open(0x40, ":0.$.NEW"), "error 194 Open");
  // An open for output makes the host file, empty, at once.
  EXPECT_EQ(readFile(hostFile(rig, "NEW")), Bytes());
  EXPECT_EQ(channel(163).name, "OxBoot::0.$.NEW");
  EXPECT_EQ(channel(163).mode, 2);
  EXPECT_EQ(bput(161, 1), "error 193 Read only");
}

TEST_F(ChannelTest, TheSeventeenthOpenIsRefused) {
  for (int i = 0; i < 16; ++i)
    ASSERT_EQ(open(0x80, ":0.$.F" + std::to_string(i)), "byte " + std::to_string(160 + i));
  EXPECT_EQ(open(0x80, ":0.$.F16"), "error 192 Too many open");
  EXPECT_FALSE(exists(hostFile(rig, "F16")));
  // Closing one frees the lowest number again; closing all is one request.
  EXPECT_EQ(describe(rig.exchange(req::osfindClose(165))), "empty");
  EXPECT_EQ(open(0x80, ":0.$.F16"), "byte 165");
  EXPECT_EQ(describe(rig.exchange(req::osfindClose(0))), "empty");
  EXPECT_EQ(describe(rig.exchange(req::osfindClose(0))), "empty");
  EXPECT_EQ(open(0x80, ":0.$.G"), "byte 160");
}

TEST_F(ChannelTest, WritesReachTheHostOnlyOnFlushOrClose) {
  writeFile(hostFile(rig, "DATA"), "old");
  ASSERT_EQ(open(0xC0, ":0.$.DATA"), "byte 160");
  EXPECT_EQ(args(1, 160, 3), "empty");
  // Across the 16 KB block boundary: the buffer grows by one block.
  for (int i = 0; i < 16384; ++i) ASSERT_EQ(bput(160, static_cast<uint8_t>(i)), "empty");
  EXPECT_EQ(channel(160).blocks, 2);
  EXPECT_EQ(channel(160).buffer.size(), 2u * 16384);
  EXPECT_EQ(args(2, 160), wordData({16387}));
  EXPECT_EQ(readFile(hostFile(rig, "DATA")), bytesOf("old"));
  EXPECT_EQ(args(255, 160), "empty");
  Bytes held = readFile(hostFile(rig, "DATA"));
  ASSERT_EQ(held.size(), 16387u);
  EXPECT_EQ(held[3 + 16383], 0xFF);
  EXPECT_FALSE(channel(160).dirty);
  EXPECT_TRUE(channel(160).isOpen);
  EXPECT_EQ(bput(160, 'Z'), "empty");
  EXPECT_EQ(readFile(hostFile(rig, "DATA")).size(), 16387u);
  EXPECT_EQ(describe(rig.exchange(req::osfindClose(160))), "empty");
  held = readFile(hostFile(rig, "DATA"));
  ASSERT_EQ(held.size(), 16388u);
  EXPECT_EQ(held.back(), 'Z');
  EXPECT_EQ(Bytes(held.begin(), held.begin() + 3), bytesOf("old"));
}

TEST_F(ChannelTest, PointerAndExtentBeyondTheEnd) {
  writeFile(hostFile(rig, "FIFTY"), Bytes(50, 'x'));
  ASSERT_EQ(open(0xC0, ":0.$.FIFTY"), "byte 160");
  ASSERT_EQ(open(0x40, ":0.$.READER"), "byte 0");
  writeFile(hostFile(rig, "READER"), Bytes(50, 'r'));
  ASSERT_EQ(open(0x40, ":0.$.READER"), "byte 161");

  // The pointer beyond the end of a writable file lengthens it with zeros.
  EXPECT_EQ(args(1, 160, 100), "empty");
  EXPECT_EQ(args(2, 160), wordData({100}));
  EXPECT_EQ(args(0, 160), wordData({100}));
  EXPECT_EQ(channel(160).buffer[50], 0);
  EXPECT_TRUE(channel(160).dirty);
  // On a channel for input it is refused and the pointer goes to the end.
  EXPECT_EQ(args(1, 161, 10), "empty");
  EXPECT_EQ(args(1, 161, 60), "error 193 Read only");
  EXPECT_EQ(args(0, 161), wordData({50}));
  EXPECT_EQ(args(3, 161, 50), "empty");
  EXPECT_EQ(args(3, 161, 49), "error 193 Read only");

  // Extents: growth in whole blocks, zeros after the old end, no shrinking of memory, and the
  // pointer left where it was.
  EXPECT_EQ(args(3, 160, 20000), "empty");
  EXPECT_EQ(channel(160).blocks, 2);
  EXPECT_EQ(channel(160).buffer[19999], 0);
  EXPECT_EQ(args(3, 160, 5), "empty");
  EXPECT_EQ(channel(160).blocks, 2);
  EXPECT_EQ(args(0, 160), wordData({100}));
  EXPECT_EQ(describe(rig.exchange(req::osfscEndOfFile(160))), "byte 255");
  EXPECT_EQ(bget(160), "data fe 01");
  // Writing at pointer 100 of a 5-byte file fills the gap with zeros, not the old bytes.
  EXPECT_EQ(bput(160, 'E'), "empty");
  EXPECT_EQ(args(2, 160), wordData({101}));
  EXPECT_EQ(channel(160).buffer[5], 0);
  EXPECT_EQ(channel(160).buffer[100], 'E');

  // Nothing may exceed 16,777,215 bytes.
  EXPECT_EQ(args(3, 160, 0x1000000), "error 198 Too big (16 MB limit)");
  EXPECT_EQ(args(1, 160, 0xFFFFFFFF), "error 198 Too big (16 MB limit)");
  EXPECT_EQ(args(0, 160), wordData({101}));
  EXPECT_EQ(args(3, 160, 0xFFFFFF), "empty");
  EXPECT_EQ(channel(160).blocks, 1024);

  // Growth by a byte after a large extent never takes more room than the largest file.
  ASSERT_EQ(open(0x80, ":0.$.GROWN"), "byte 162");
  EXPECT_EQ(args(3, 162, 12 << 20), "empty");
  EXPECT_EQ(args(1, 162, 12 << 20), "empty");
  EXPECT_EQ(bput(162, 1), "empty");
  EXPECT_EQ(channel(162).blocks, 12 * 64 + 1);
  EXPECT_LE(channel(162).buffer.capacity(), 1024u * 16384);
}

TEST_F(ChannelTest, BadChannelsAndUnknownFunctions) {
  writeFile(hostFile(rig, "A"), "a");
  ASSERT_EQ(open(0x40, ":0.$.A"), "byte 160");
  ASSERT_EQ(describe(rig.exchange(req::osfindClose(160))), "empty");
  for (uint8_t bad : {0, 5, 159, 160, 176, 255}) {
    SCOPED_TRACE(int(bad));
    EXPECT_EQ(bget(bad), "error 222 Channel");
    EXPECT_EQ(bput(bad, 1), "error 222 Channel");
    EXPECT_EQ(args(0, bad), "error 222 Channel");
    EXPECT_EQ(args(2, bad), "error 222 Channel");
    // The value frame of a pointer or extent write is not read for a bad channel.
    EXPECT_EQ(args(1, bad), "error 222 Channel");
    EXPECT_EQ(args(3, bad), "error 222 Channel");
    EXPECT_EQ(describe(rig.exchange(req::osfscEndOfFile(bad))), "error 222 Channel");
    if (bad != 0) {
      EXPECT_EQ(args(255, bad), "error 222 Channel");
      EXPECT_EQ(describe(rig.exchange(req::osfindClose(bad))), "error 222 Channel");
    }
  }
  EXPECT_EQ(args(255, 0), "empty");
  EXPECT_EQ(args(4, 160), "");
  EXPECT_EQ(args(254, 160), "");
}

TEST_F(ChannelTest, AFileLargerThanTheLimitIsNotOpened) {
  std::string path = hostFile(rig, "HUGE");
  writeFile(path, "");
  ASSERT_EQ(truncate(path.c_str(), 0x1000000), 0);
  EXPECT_EQ(open(0x40, ":0.$.HUGE"), "error 198 Too big (16 MB limit)");
  EXPECT_FALSE(channel(160).isOpen);
  ASSERT_EQ(truncate(path.c_str(), 0xFFFFFF), 0);
  EXPECT_EQ(open(0x40, ":0.$.HUGE"), "byte 160");
  EXPECT_EQ(args(2, 160), wordData({0xFFFFFF}));
}

}  // namespace
}  // namespace oxbel::test
