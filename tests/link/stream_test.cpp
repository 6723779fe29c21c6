#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <thread>

#include "link/StreamLink.h"
#include "link/TcpLink.h"
#include "tests/support/MemoryStream.h"
#include "tests/support/Rig.h"
#include "tests/support/TcpServing.h"

namespace oxbel::test {
namespace {

struct FrameCase {
  const char* what;
  Bytes wire;
  int capacity;
  int length;
  Bytes kept;
};

TEST(StreamLink, ReceivesRequestFrames) {
  Bytes big(300);
  for (int i = 0; i < 300; ++i) big[i] = static_cast<uint8_t>(i);
  Bytes bigWire = {0x55, 0, 0x2C, 0x01, 0x00};
  bigWire.insert(bigWire.end(), big.begin(), big.end());
  Bytes shortSync(0x55, 7);
  Bytes shortSyncWire = {0x55, 0x55};
  shortSyncWire.insert(shortSyncWire.end(), shortSync.begin(), shortSync.end());
  const FrameCase cases[] = {
      {"plain", {0x55, 2, 255, 230}, 256, 2, {255, 230}},
      {"stray bytes first", {0x00, 0xAA, 0x13, 0x55, 1, 253}, 256, 1, {253}},
      {"300 bytes into 256", bigWire, 256, 300, Bytes(big.begin(), big.begin() + 256)},
      {"short length 0x55", shortSyncWire, 256, 0x55, shortSync},
      {"long length 0", {0x55, 0, 0, 0, 0}, 256, 0, {}},
  };
  for (const FrameCase& c : cases) {
    MemoryStream stream;
    StreamLink link(stream);
    stream.clientWrite(c.wire);
    ASSERT_TRUE(link.pending()) << c.what;
    Bytes buffer(c.capacity, 0xEE);
    EXPECT_EQ(link.receive(buffer.data(), c.capacity), c.length) << c.what;
    EXPECT_EQ(Bytes(buffer.begin(), buffer.begin() + c.kept.size()), c.kept) << c.what;
    EXPECT_FALSE(link.pending()) << c.what << ": every byte of the frame is consumed";
  }
}

TEST(StreamLink, ReplyFramesHaveTheirExactBytes) {
  Rig rig;
  rig.startSession();
  Server& server = rig.server();
  MemoryStream& stream = rig.stream();
  auto sent = [&]() {
    Bytes raw(stream.clientAvailable());
    stream.clientRead(raw.data(), raw.size());
    return raw;
  };
  server.sendByteReply(0x5C);
  EXPECT_EQ(sent(), (Bytes{0xAA, 0xAA, 0x55, 0x81, 0x5C}));
  server.sendEmptyReply();
  EXPECT_EQ(sent(), (Bytes{0xAA, 0xAA, 0x55, 0x80}));
  server.sendDataReply(nullptr, 0);
  EXPECT_EQ(sent(), (Bytes{0xAA, 0xAA, 0x55, 0x80}));
  server.sendErrorReply(223, "EOF");
  EXPECT_EQ(sent(), (Bytes{0xAA, 0xAA, 0x55, 0x02, 0x05, 0xDF, 0x45, 0x4F, 0x46, 0x00}));
  server.sendErrorReply(198, "Too big (16 MB limit)");
  EXPECT_EQ(sent()[4], 0x17);
  server.clearOutput();
  server.appendOutput("AB");
  server.sendTextReply();
  EXPECT_EQ(sent(), (Bytes{0xAA, 0xAA, 0x55, 0x01, 0x02, 0x00, 0x41, 0x42}));

  Bytes data(128, 7);
  server.sendDataReply(data.data(), 127);
  Bytes raw = sent();
  EXPECT_EQ(raw.size(), 4u + 127);
  EXPECT_EQ(raw[3], 0xFF);
  server.sendDataReply(data.data(), 128);
  raw = sent();
  EXPECT_EQ(Bytes(raw.begin(), raw.begin() + 7), (Bytes{0xAA, 0xAA, 0x55, 0x00, 0x80, 0x00, 0x00}));
  EXPECT_EQ(raw.size(), 7u + 128);

  // An error text too long for the one-byte length is cut to 253 bytes.
  server.sendErrorReply(1, std::string(300, 'x').c_str());
  raw = sent();
  EXPECT_EQ(raw[4], 255);
  EXPECT_EQ(raw.size(), 5u + 255);
  EXPECT_EQ(raw.back(), 0);
}

TEST(TcpLink, ServesOneClientAtATimeAndKeepsStateAcrossConnections) {
  Rig rig;
  TcpServing serving(rig);
  EXPECT_NE(rig.server().session().volumeName, "");
  {
    FdTransport transport(connectTcp("127.0.0.1", serving.port()), 5000);
    Client client(transport);
    sendRequest(client, req::openSession());
    EXPECT_EQ(client.readReply().byte(), 92);
    sendRequest(client, req::restoreSession(2, 'Q', 0, '$'));
    EXPECT_TRUE(client.readReply().isByte());
  }
  // A client that goes away inside a frame: the request is abandoned, nothing changes.
  {
    int fd = connectTcp("127.0.0.1", serving.port());
    uint8_t partial[] = {0x55, 5, 254, 7};
    ASSERT_EQ(write(fd, partial, sizeof partial), 4);
    usleep(100000);
    close(fd);
  }
  FdTransport transport(connectTcp("127.0.0.1", serving.port()), 5000);
  Client client(transport);
  sendRequest(client, req::readSession());
  EXPECT_EQ(client.readReply().data, (Bytes{2, 'Q', 0, '$', 3}));
}

// A client that connects and then says nothing, or one whose connection half died, does not
// hold the link: a new connection while it is idle between requests takes over, with the
// server's state kept.
TEST(TcpLink, ANewConnectionTakesOverFromAnIdleOne) {
  Rig rig;
  testing::internal::CaptureStdout();
  std::string shown;
  {
    TcpServing serving(rig);
    FdTransport first(connectTcp("127.0.0.1", serving.port()), 5000);
    Client firstClient(first);
    sendRequest(firstClient, req::openSession());
    EXPECT_EQ(firstClient.readReply().byte(), 92);
    sendRequest(firstClient, req::restoreSession(2, 'Q', 0, '$'));
    EXPECT_TRUE(firstClient.readReply().isByte());
    // A second client that has only connected is taken over in turn.
    int silent = connectTcp("127.0.0.1", serving.port());
    usleep(300000);
    FdTransport second(connectTcp("127.0.0.1", serving.port()), 5000);
    Client secondClient(second);
    sendRequest(secondClient, req::readSession());
    EXPECT_EQ(secondClient.readReply().data, (Bytes{2, 'Q', 0, '$', 3}));
    // The connections taken over have been closed.
    uint8_t byte;
    EXPECT_EQ(read(first.fd(), &byte, 1), 0);
    EXPECT_EQ(read(silent, &byte, 1), 0);
    close(silent);
  }
  shown = testing::internal::GetCapturedStdout();
  EXPECT_NE(shown.find("takes over the link from tcp client 127.0.0.1:"), std::string::npos)
      << shown;
}

// A hostile or broken client: frames cut off, frames longer than any buffer, requests whose
// later frames never come, connections made and dropped in a loop. The server abandons each
// such request or times it out, changes nothing, and serves the next request.
class HostileLink : public testing::Test {
 protected:
  // A session request and its reply over a new connection: the server is serving.
  void expectServing() {
    FdTransport transport(connectTcp("127.0.0.1", serving.port()), 5000);
    Client client(transport);
    sendRequest(client, req::readSession());
    EXPECT_EQ(client.readReply().data, (Bytes{2, 'Q', 0, '$', 3}));
  }
  // Raw bytes written over a new connection, which then stays open and silent until closed.
  int sendRaw(const Bytes& bytes) {
    int fd = connectTcp("127.0.0.1", serving.port());
    EXPECT_EQ(write(fd, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    return fd;
  }
  void SetUp() override {
    FdTransport transport(connectTcp("127.0.0.1", serving.port()), 5000);
    Client client(transport);
    sendRequest(client, req::openSession());
    ASSERT_EQ(client.readReply().byte(), 92);
    sendRequest(client, req::restoreSession(2, 'Q', 0, '$'));
    ASSERT_TRUE(client.readReply().isByte());
  }

  Rig rig;
  TcpServing serving{rig};
};

TEST_F(HostileLink, AStalledFrameTimesOutAndTheNextClientIsServed) {
  testing::internal::CaptureStderr();
  // A length that promises more than comes, a long length cut in its own bytes, and a save
  // whose name and data frames never come.
  const Bytes stalls[] = {{0x55, 9, 253, 1}, {0x55, 0, 0x10}, {0x55, 2, 8, 0}};
  for (const Bytes& stall : stalls) {
    int fd = sendRaw(stall);
    usleep(100000);
    expectServing();  // within the link time-out of 2 seconds, after the stalled request
    uint8_t byte;
    EXPECT_EQ(read(fd, &byte, 1), 0);  // the stalled connection has been closed
    close(fd);
  }
  std::string shown = testing::internal::GetCapturedStderr();
  EXPECT_NE(shown.find("no progress for 2 seconds"), std::string::npos) << shown;
  EXPECT_FALSE(exists(rig.drive("OxBoot", 0) + "/_doX"));
}

TEST_F(HostileLink, AClientThatStallsInAFrameIsServedOnTheSameConnectionAfterTheTimeOut) {
  // An emulated BBC given ESCAPE or BREAK in the middle of a save: its frame stops, and after
  // the server's time-out its next request comes on the connection it has.
  testing::internal::CaptureStderr();
  FdTransport transport(connectTcp("127.0.0.1", serving.port()), 5000);
  Client client(transport);
  const uint8_t cut[] = {0x55, 0, 0x00, 0x40, 0x00, 'Z', 'Z'};
  transport.write(cut, sizeof cut);
  usleep(2500000);  // past the link time-out of 2 seconds
  sendRequest(client, req::readSession());
  EXPECT_EQ(client.readReply().data, (Bytes{2, 'Q', 0, '$', 3}));
  std::string shown = testing::internal::GetCapturedStderr();
  EXPECT_NE(shown.find("no progress for 2 seconds"), std::string::npos) << shown;
}

TEST_F(HostileLink, ConnectionsMadeAndDroppedInALoopLeaveTheServerServing) {
  testing::internal::CaptureStderr();
  for (int i = 0; i < 50; ++i) {
    int fd = connectTcp("127.0.0.1", serving.port());
    // Some say nothing, some stop inside a frame, some send a whole request and go.
    if (i % 3 == 1) {
      EXPECT_EQ(write(fd, "\x55\x05\xFE", 3), 3);
    } else if (i % 3 == 2) {
      EXPECT_EQ(write(fd, "\x55\x01\xFD", 3), 3);
    }
    close(fd);
  }
  expectServing();
  testing::internal::GetCapturedStderr();
}

TEST_F(HostileLink, AFrameLongerThanEveryBufferIsReadToItsEndAndTheRestDropped) {
  FdTransport transport(connectTcp("127.0.0.1", serving.port()), 20000);
  Client client(transport);
  // A request frame of the largest length, then a save whose name frame runs on far past the
  // name and whose data frame is far longer than its control block says: the name ends at its
  // terminator and the file takes the bytes the control block gives.
  Bytes huge(kMaxFrameLength, 'A');
  huge[0] = request::kReadSession;
  client.sendFrame(huge);
  EXPECT_EQ(client.readReply().data, (Bytes{2, 'Q', 0, '$', 3}));
  Bytes longName = bytesOf(":0.$.X");
  longName.resize(200000, 0);
  client.sendFrame(Bytes{request::kOSFILE, osfile::kSave});
  client.sendFrame(longName);
  client.sendWords({0, 0, 0, 3});
  client.sendFrame(Bytes(300000, 'Z'));
  EXPECT_EQ(client.readReply().word(2), 3u);
  EXPECT_EQ(client.readReply().byte(), 1);
  EXPECT_EQ(readFile(rig.drive("OxBoot", 0) + "/_doX"), bytesOf("ZZZ"));
  sendRequest(client, req::readSession());
  EXPECT_EQ(client.readReply().data, (Bytes{2, 'Q', 0, '$', 3}));
}

}  // namespace
}  // namespace oxbel::test
