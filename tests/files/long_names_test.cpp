// A host file's metadata lives in a sidecar whose name is the file's name and a suffix, so a
// host name too long to take the suffix names a file that could never have its metadata. Every
// request that makes a file refuses such a name before it writes anything.
#include <gtest/gtest.h>

#include "tests/support/Rig.h"

namespace oxbel::test {
namespace {

constexpr const char* kBadName = "error 204 Bad filename";

class LongNameTest : public testing::Test {
 protected:
  void SetUp() override { rig.startSession(); }
  std::string exchange(const std::vector<Bytes>& frames) { return describe(rig.exchange(frames)); }
  // '$.NNN...' whose host name, "_do" and the name, is hostLength bytes.
  static std::string nameOfHostLength(size_t hostLength) {
    return std::string(hostLength - 3, 'N');
  }
  std::string save(const std::string& spec) {
    return exchange(req::osfileSave(spec, 0x1900, 0x8023, bytesOf("new")));
  }

  Rig rig;
};

TEST_F(LongNameTest, NamesWithoutRoomForTheSidecarAreRefusedBeforeAnythingIsWritten) {
  writeFile(hostFile(rig, "SOURCE"), "source");
  for (size_t length : {252, 253, 254, 255}) {
    SCOPED_TRACE(length);
    std::string name = nameOfHostLength(length);
    std::string spec = ":0.$." + name;
    EXPECT_EQ(save(spec), kBadName);
    EXPECT_EQ(exchange(req::osfileCreate(spec, 0, 0, 10)), kBadName);
    EXPECT_EQ(exchange(req::osfindOpenOutput(spec)), kBadName);
    EXPECT_EQ(exchange(req::copy(":0.$.SOURCE", spec)), kBadName);
    EXPECT_EQ(exchange(req::rename(":0.$.SOURCE", spec)), kBadName);
    EXPECT_FALSE(exists(hostFile(rig, name)));
    // A file of such a name that the host already holds is not replaced either.
    writeFile(hostFile(rig, name), "old");
    EXPECT_EQ(save(spec), kBadName);
    EXPECT_EQ(exchange(req::osfindOpenOutput(spec)), kBadName);
    EXPECT_EQ(readFile(hostFile(rig, name)), bytesOf("old"));
    // It can still be read.
    EXPECT_EQ(exchange(req::osfindOpenInput(spec)), "byte 160");
    EXPECT_EQ(exchange(req::osfindClose(160)), "empty");
  }
  EXPECT_EQ(readFile(hostFile(rig, "SOURCE")), bytesOf("source"));
}

TEST_F(LongNameTest, TheLongestNameWithItsSidecarIsSaved) {
  std::string name = nameOfHostLength(251);
  EXPECT_EQ(save(":0.$." + name), wordData({0x1900, 0x8023, 3, 0}) + " | byte 1");
  EXPECT_EQ(readFile(hostFile(rig, name)), bytesOf("new"));
  EXPECT_EQ(readFile(hostFile(rig, name) + ".lea"), wordsOf({0x1900, 0x8023, 0}));
}

}  // namespace
}  // namespace oxbel::test
