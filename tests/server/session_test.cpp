#include <gtest/gtest.h>

#include "tests/support/Rig.h"

namespace oxbel::test {
namespace {

TEST(SessionGate, RequestsBeforeASessionAreRefusedOnTheConsole) {
  Rig rig;
  ASSERT_TRUE(rig.start());
  testing::internal::CaptureStderr();
  EXPECT_TRUE(rig.exchange(req::readSession()).empty());
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "Oxbel: error: Please hard-reset your BBC computer first\n\n");
  // An empty frame is ignored without a word, before the session too.
  testing::internal::CaptureStderr();
  EXPECT_TRUE(rig.request({}).empty());
  EXPECT_EQ(rig.rawExchange({{}}), Bytes{});  // not a byte on the wire
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");

  EXPECT_EQ(rig.rawExchange(req::openSession(230)), (Bytes{0xAA, 0xAA, 0x55, 0x81, 0x5C}));
  std::vector<Reply> replies = rig.exchange(req::readSession());
  ASSERT_EQ(replies.size(), 1u);
  EXPECT_EQ(describe(replies), dataOf(Bytes{0, '$', 0, '$', 3}));
}

TEST(SessionGate, VersionsAtTheLimitsAreServed) {
  for (int version : {220, 240}) {
    Rig rig;
    ASSERT_TRUE(rig.start());
    EXPECT_EQ(describe(rig.exchange(req::openSession(static_cast<uint8_t>(version)))), byteOf(92))
        << version;
  }
}

// The filing system number and the volumes the server is given are the ones it serves: the
// session's reply carries the number, and the default volume is mounted from the volumes path.
TEST(SessionGate, TheSettingsGivenAreTheOnesServed) {
  Rig rig;
  rig.settings.fsNumber = 17;
  rig.settings.defaultVolumeName = "Games";
  rig.makeVolume("Games");
  writeFile(rig.drive("Games", 0) + "/_doHELLO", "hi");
  ASSERT_TRUE(rig.start());
  EXPECT_EQ(describe(rig.exchange(req::openSession(240))), byteOf(17));
  std::vector<Reply> replies = rig.exchange(req::osfileReadInfo(":0.$.HELLO"));
  ASSERT_EQ(replies.size(), 2u);
  EXPECT_EQ(describe(replies[1]), byteOf(1));
}

TEST(SessionGateDeathTest, VersionsOutsideTheLimitsEndTheProgram) {
  Rig rig;
  ASSERT_TRUE(rig.start());
  EXPECT_EXIT(rig.exchange(req::openSession(219)), testing::ExitedWithCode(1),
              "Oxbel: fatal error: Upgrade QFS to version 2.20 or later");
  EXPECT_EXIT(rig.exchange(req::openSession(250)), testing::ExitedWithCode(1),
              "Oxbel: fatal error: Upgrade server software to version 2.50 or later");
}

TEST(Session, RestoreSetsTheStateAndRepliesWithTheBootOption) {
  Rig rig;
  writeFile(rig.volumesDir() + "/OxBoot/BootOpt", Bytes{0, 1, 2, 3, 0, 1, 2, 3});
  rig.startSession();
  std::vector<Reply> replies = rig.exchange(req::restoreSession(2, 'W', 0, '$'));
  EXPECT_EQ(describe(replies), byteOf(2));
  replies = rig.exchange(req::readSession());
  ASSERT_EQ(replies.size(), 1u);
  EXPECT_EQ(replies[0].type, 0x85);
  EXPECT_EQ(describe(replies), dataOf(Bytes{2, 'W', 0, '$', 2}));

  // A drive above 7 reads drive 0's option rather than memory beyond the eight.
  EXPECT_EQ(describe(rig.exchange(req::restoreSession(200, '$', 0, '$'))), byteOf(0));

  // A new session resets the drives and directories.
  rig.exchange(req::openSession(240));
  replies = rig.exchange(req::readSession());
  EXPECT_EQ(describe(replies), dataOf(Bytes{0, '$', 0, '$', 0}));
}

TEST(Dispatch, UnknownCodesGetNoReplyAndTheTransferBufferShrinks) {
  Rig rig;
  rig.startSession();
  for (uint8_t code : {0, 200, 14}) {
    rig.server().ensureTransfer(1000000);
    EXPECT_TRUE(rig.request({code}).empty()) << int(code);
    EXPECT_EQ(rig.server().transferSize(), 65536u);
  }
}

TEST(Dispatch, AnOverlongRequestFrameIsCutToTheRequestBuffer) {
  Rig rig;
  rig.startSession();
  // A request 254 of 300 bytes: the first 256 are dispatched, the rest consumed.
  Bytes request(300, 0);
  request[0] = 254;
  request[1] = 1;
  request[2] = 'X';
  request[3] = 0;
  request[4] = '$';
  EXPECT_EQ(rig.request(request).size(), 1u);
  EXPECT_EQ(describe(rig.exchange(req::readSession())), dataOf(Bytes{1, 'X', 0, '$', 3}));
  EXPECT_EQ(rig.stream().clientAvailable(), 0u);
}

TEST(Dispatch, AShortFrameHandsOnWhatTheRequestBufferStillHolds) {
  Rig rig;
  rig.startSession();
  rig.exchange(req::restoreSession(2, 'A', 0, 'B'));
  // A frame holding only the code: bytes 1 to 4 are left from the request before.
  rig.exchange({{request::kRestoreSession}});
  EXPECT_EQ(describe(rig.exchange(req::readSession())), dataOf(Bytes{2, 'A', 0, 'B', 3}));
}

TEST(Dispatch, ARequestWhoseFramesNeverComeIsAbandoned) {
  Rig rig;
  rig.startSession();
  // Only the header of a frame that promises 10 bytes.
  rig.stream().clientWrite(Bytes{0x55, 10, 254, 1});
  testing::internal::CaptureStderr();
  rig.server().serveRequest();
  std::string console = testing::internal::GetCapturedStderr();
  EXPECT_NE(console.find("Request abandoned"), std::string::npos) << console;
  EXPECT_EQ(rig.stream().clientAvailable(), 0u);
  // The next request is served normally and nothing changed.
  EXPECT_EQ(describe(rig.exchange(req::readSession())), dataOf(Bytes{0, '$', 0, '$', 3}));
}

}  // namespace
}  // namespace oxbel::test
