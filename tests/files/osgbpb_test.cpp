// OSGBPB through real frames: block transfers on channels, title, directories and names.
#include <gtest/gtest.h>

#include "tests/support/Rig.h"

namespace oxbel::test {
namespace {

constexpr uint32_t kAddress = 0x3000;

class OsgbpbTest : public testing::Test {
 protected:
  void SetUp() override {
    rig.startSession();
    Bytes hundred(100);
    for (int i = 0; i < 100; ++i) hundred[i] = static_cast<uint8_t>(i);
    writeFile(hostFile(rig, "HUNDRED"), hundred);
  }

  std::string gbpb(uint8_t a, uint8_t handle, uint32_t count, uint32_t pointer,
                   const Bytes* data = nullptr) {
    std::vector<Bytes> frames = req::osgbpb(a, handle, kAddress, count, pointer);
    if (data != nullptr) frames.push_back(*data);
    return describe(rig.exchange(frames));
  }
  std::string result(uint32_t moved, uint32_t shortfall, uint32_t next) {
    return wordData({kAddress + moved, shortfall, next}) + " | byte " + (shortfall ? "1" : "0");
  }

  Rig rig;
};

TEST_F(OsgbpbTest, Reads) {
  uint8_t c = rig.open(0x40, ":0.$.HUNDRED");
  ASSERT_EQ(c, 160);
  EXPECT_EQ(gbpb(3, c, 10, 95), dataOf(Bytes{95, 96, 97, 98, 99}) + " | " + result(5, 5, 100));
  // A data reply of no bytes is the empty reply on the wire, and one of one byte a byte reply.
  EXPECT_EQ(gbpb(3, c, 10, 100), "empty | " + result(0, 10, 100));
  EXPECT_EQ(gbpb(3, c, 2, 0), dataOf(Bytes{0, 1}) + " | " + result(2, 0, 2));
  EXPECT_EQ(gbpb(4, c, 3, 0), dataOf(Bytes{2, 3, 4}) + " | " + result(3, 0, 5));
  // A read at the end is an error only after a byte read has met the end.
  ASSERT_EQ(describe(rig.exchange(req::osargsWritePointer(c, 100))), "empty");
  EXPECT_EQ(gbpb(4, c, 1, 0), "empty | " + result(0, 1, 100));
  ASSERT_EQ(describe(rig.exchange(req::osbget(c))), "data fe 01");
  EXPECT_EQ(gbpb(4, c, 1, 0), "error 223 EOF");
  EXPECT_EQ(gbpb(3, c, 1, 99), "byte 99 | " + result(1, 0, 100));
  // Past the end on a channel for input moves the pointer to the end and fails.
  EXPECT_EQ(gbpb(3, c, 1, 200), "error 193 Read only");
  EXPECT_EQ(describe(rig.exchange(req::osargsReadPointer(c))), wordData({100}));
  EXPECT_EQ(gbpb(3, 0xA5, 1, 0), "error 222 Channel");
  EXPECT_EQ(gbpb(4, c, 0x1000000, 0), "error 198 Too big (16 MB limit)");
}

TEST_F(OsgbpbTest, AReadWithThePointerBeyondTheExtentIsAReadAtTheEnd) {
  uint8_t c = rig.open(0xC0, ":0.$.HUNDRED");
  ASSERT_EQ(describe(rig.exchange(req::osargsWritePointer(c, 80))), "empty");
  ASSERT_EQ(describe(rig.exchange(req::osargsWriteExtent(c, 50))), "empty");
  EXPECT_EQ(gbpb(4, c, 10, 0), "empty | " + result(0, 10, 80));
}

TEST_F(OsgbpbTest, Writes) {
  uint8_t c = rig.open(0xC0, ":0.$.HUNDRED");
  Bytes twenty(20, 'w');
  EXPECT_EQ(gbpb(1, c, 20, 90, &twenty), result(20, 0, 110));
  EXPECT_EQ(describe(rig.exchange(req::osargsReadExtent(c))), wordData({110}));
  Bytes two{'y', 'z'};
  EXPECT_EQ(gbpb(2, c, 2, 0, &two), result(2, 0, 112));
  // Beyond the end: a gap of zeros; a short data frame is made up with zeros.
  EXPECT_EQ(gbpb(1, c, 4, 200, &two), result(4, 0, 204));
  ASSERT_EQ(describe(rig.exchange(req::osfindClose(c))), "empty");
  Bytes held = readFile(hostFile(rig, "HUNDRED"));
  ASSERT_EQ(held.size(), 204u);
  EXPECT_EQ(held[89], 89);
  EXPECT_EQ(held[90], 'w');
  EXPECT_EQ(held[110], 'y');
  EXPECT_EQ(held[150], 0);
  EXPECT_EQ(Bytes(held.begin() + 200, held.end()), (Bytes{'y', 'z', 0, 0}));
}

TEST_F(OsgbpbTest, WriteRefusals) {
  uint8_t in = rig.open(0x40, ":0.$.HUNDRED");
  uint8_t out = rig.open(0x80, ":0.$.OUT");
  Bytes data(8, 'd');
  // The data frame is read before these refusals, so the link stays in step.
  EXPECT_EQ(gbpb(2, in, 8, 0, &data), "error 193 Read only");
  EXPECT_EQ(gbpb(1, out, 0x1000000, 0, &data), "error 198 Too big (16 MB limit)");
  EXPECT_EQ(gbpb(1, out, 0x20, 0xFFFFF0, &data), "error 198 Too big (16 MB limit)");
  EXPECT_EQ(gbpb(1, out, 1, 0xFFFFFFFF, &data), "error 198 Too big (16 MB limit)");
  EXPECT_EQ(describe(rig.exchange(req::osargsReadPointer(out))), wordData({0}));
  EXPECT_EQ(describe(rig.exchange(req::osargsReadExtent(out))), wordData({0}));
  // For a bad channel the data frame is not read.
  EXPECT_EQ(gbpb(1, 0xA9, 8, 0), "error 222 Channel");
  EXPECT_EQ(describe(rig.exchange(req::osargsReadExtent(out))), wordData({0}));
}

TEST_F(OsgbpbTest, NamesOfTheCurrentDirectory) {
  for (const char* name : {"B", "A", "E", "D", "F"}) writeFile(hostFile(rig, name), "");
  writeFile(rig.drive("OxBoot", 0) + "/XOTHER", "");
  writeFile(hostFile(rig, "HUNDRED") + ".lea", wordsOf({0, 0, 0}));
  // HUNDRED sorts between F and the end.
  auto names = [&](uint32_t count, uint32_t index) {
    return describe(rig.exchange(req::osgbpbReadNames(count, index, kAddress)));
  };
  EXPECT_EQ(names(3, 0), dataOf(Bytes{1, 'A', 1, 'B', 1, 'D'}) + " | " + result(6, 0, 3));
  EXPECT_EQ(names(3, 3), dataOf(Bytes{1, 'E', 1, 'F', 7, 'H', 'U', 'N', 'D', 'R', 'E', 'D'}) +
                             " | " + result(12, 0, 6));
  EXPECT_EQ(names(3, 5),
            dataOf(Bytes{7, 'H', 'U', 'N', 'D', 'R', 'E', 'D'}) + " | " + result(8, 2, 6));
  EXPECT_EQ(names(3, 6), "empty | " + result(0, 3, 6));
  EXPECT_EQ(names(3, 9), "empty | " + result(0, 3, 9));
  EXPECT_EQ(names(0, 0), "empty | " + result(0, 0, 0));
  // Directory X of drive 0.
  ASSERT_EQ(rig.exchange(req::restoreSession(0, 'X', 0, '$')).size(), 1u);
  EXPECT_EQ(names(9, 0), dataOf(Bytes{5, 'O', 'T', 'H', 'E', 'R'}) + " | " + result(6, 8, 1));
}

// 65,793 names of 254 characters fill a frame to its last byte; the names that would not fit are
// left for the next call, as not transferred.
TEST_F(OsgbpbTest, ANamesReplyStopsAtTheLargestFrame) {
  constexpr uint32_t kFit = 65793;
  constexpr uint32_t kAsked = kFit + 7;
  const std::string dir = rig.drive("OxBoot", 0);
  for (uint32_t i = 0; i < kAsked; ++i) {
    std::string digits = std::to_string(i);
    writeFile(dir + "/A" + std::string(254 - digits.size(), 'N') + digits, "");
  }
  ASSERT_EQ(rig.exchange(req::restoreSession(0, 'A', 0, '$')).size(), 1u);
  std::vector<Reply> replies = rig.exchange(req::osgbpbReadNames(kAsked, 0, kAddress));
  ASSERT_EQ(replies.size(), 3u);
  EXPECT_EQ(replies[0].data.size(), kMaxFileSize);
  EXPECT_EQ(replies[0].data[0], 254);
  EXPECT_EQ(describe({replies[1], replies[2]}), result(kMaxFileSize, 7, kFit));
  replies = rig.exchange(req::osgbpbReadNames(kAsked, kFit, kAddress));
  ASSERT_EQ(replies.size(), 3u);
  EXPECT_EQ(replies[0].data.size(), 7u * 255);
  EXPECT_EQ(describe({replies[1], replies[2]}), result(7 * 255, kFit, kAsked));
}

TEST_F(OsgbpbTest, TitleDirectoryAndLibrary) {
  // The option file is read when the volume is mounted, at start.
  writeFile(rig.volumesDir() + "/OxBoot/BootOpt", Bytes{1, 2, 7, 3, 0, 0, 0, 0});
  rig.startSession();
  EXPECT_EQ(describe(rig.exchange(req::osgbpbReadTitle())),
            dataOf(Bytes{6, 'O', 'x', 'B', 'o', 'o', 't', 1, 0}));
  EXPECT_EQ(describe(rig.exchange(req::osgbpbReadDirectory())), dataOf(Bytes{1, '0', 1, '$'}));
  EXPECT_EQ(describe(rig.exchange(req::osgbpbReadLibrary())), dataOf(Bytes{1, '0', 1, '$'}));
  ASSERT_EQ(rig.exchange(req::restoreSession(2, 'W', 3, 'L')).size(), 1u);
  // A stored option above 3 reads as its two low bits.
  EXPECT_EQ(describe(rig.exchange(req::osgbpbReadTitle())),
            dataOf(Bytes{6, 'O', 'x', 'B', 'o', 'o', 't', 3, 2}));
  EXPECT_EQ(describe(rig.exchange(req::osgbpbReadDirectory())), dataOf(Bytes{1, '2', 1, 'W'}));
  EXPECT_EQ(describe(rig.exchange(req::osgbpbReadLibrary())), dataOf(Bytes{1, '3', 1, 'L'}));
  // A drive above 7 has drive 0's option.
  ASSERT_EQ(rig.exchange(req::restoreSession(9, '$', 0, '$')).size(), 1u);
  EXPECT_EQ(describe(rig.exchange(req::osgbpbReadTitle())),
            dataOf(Bytes{6, 'O', 'x', 'B', 'o', 'o', 't', 1, 9}));
  for (uint8_t a : {0, 9, 200}) EXPECT_EQ(describe(rig.exchange(req::osgbpb(a))), "") << int(a);
}

// The mounted volume under a name longer than any the host allows.
class LongNamedVolume : public FaultVolume {
 public:
  LongNamedVolume(std::shared_ptr<volumes::Volume> inner, const Faults& faults)
      : FaultVolume(std::move(inner), faults) {}
  const std::string& name() const override { return name_; }

 private:
  std::string name_ = std::string(300, 'v');
};

TEST_F(OsgbpbTest, TheTitleOfAVeryLongVolumeNameCarriesItsFirst255Bytes) {
  const Faults none;
  rig.server().mount(std::make_shared<LongNamedVolume>(rig.server().session().volume, none));
  std::vector<Reply> replies = rig.exchange(req::osgbpbReadTitle());
  ASSERT_EQ(replies.size(), 1u);
  ASSERT_EQ(replies[0].data.size(), 258u);
  EXPECT_EQ(replies[0].data[0], 255);
  EXPECT_EQ(replies[0].data[255], 'v');
  EXPECT_EQ(replies[0].data[256], 3);
}

}  // namespace
}  // namespace oxbel::test
