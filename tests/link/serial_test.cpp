/*
 * Runs the serial link against pseudo-terminals, from whole requests and replies to stalls and a
 * hang-up, then checks how device texts are parsed and lines are opened. The fixture's open() must
 * come first in a test: it makes the terminal pair, opens a link on the slave and starts a Rig on
 * it, while a Client speaks over the master. Requests are served either by the thread of
 * startServing() or by the test body calling serveRequest() itself, which lets it time one request
 * and capture its messages.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <optional>
#include <thread>

#include "common/Diagnostics.h"
#include "link/LinkDevice.h"
#include "link/SerialLink.h"
#include "tests/support/Rig.h"

namespace oxbel::test {
namespace {

using Clock = std::chrono::steady_clock;

double secondsSince(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

// The console text with its lines joined again, so that the test does not depend on where the
// wrapping falls.
std::string unwrapped(std::string text) {
  // The pattern is 8 characters long, the newline included: "no\nOxbel: progress" becomes "no
  // progress". The prefix that opens the text has no newline before it and stays.
  for (size_t at; (at = text.find("\nOxbel: ")) != std::string::npos;) text.replace(at, 8, " ");
  return text;
}

// Reads what the client's end holds until nothing more comes for 100 ms.
void drain(int fd) {
  for (;;) {
    pollfd ready = {fd, POLLIN, 0};
    // Zero is the quiet 100 ms, a negative result an error; both end the draining.
    if (poll(&ready, 1, 100) <= 0) return;
    uint8_t discard[4096];
    if (read(fd, discard, sizeof discard) <= 0) return;
  }
}

// A pseudo-terminal pair: the server opens the slave as its serial device, the test plays the
// client on the master.
class SerialLinkTest : public testing::Test {
 protected:
  // The slave can be opened only after grantpt() and unlockpt(), and the client is built on the
  // transport, so the order of these steps matters. The function returns void because the ASSERT
  // macros need it.
  void open(int timeoutSeconds) {
    int master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    ASSERT_GE(master, 0);
    ASSERT_EQ(grantpt(master), 0);
    ASSERT_EQ(unlockpt(master), 0);
    slavePath_ = ptsname(master);
    transport_.emplace(master, 3000);
    client_.emplace(*transport_);
    ProgramSettings settings;
    settings.linkDevice = "serial:" + slavePath_;
    settings.linkTimeout = timeoutSeconds;
    std::string error;
    link_ = openSerialLink(settings, error);
    ASSERT_NE(link_, nullptr) << error;
    rig_.emplace();
    ASSERT_TRUE(rig_->start(*link_));
  }

  // Serves requests on another thread while the test body plays the client.
  void startServing() {
    // Once this thread runs, the test body must leave serveRequest() alone. The flag is looked at
    // between requests, so a request in progress is finished or abandoned first.
    serving_ = std::thread([this] {
      while (!stop_)
        if (rig_->server().requestWaiting()) rig_->server().serveRequest();
    });
  }

  void TearDown() override {
    // Runs after a failed assertion too. A thread still joinable when the fixture is destroyed
    // would terminate the whole program.
    stop_ = true;
    if (serving_.joinable()) serving_.join();
  }

  Client& client() { return *client_; }
  Rig& rig() { return *rig_; }
  // Closes the client's end: the line hangs up.
  void hangUp() {
    client_.reset();
    transport_.reset();
  }

  // Members are destroyed in reverse order, so the rig goes before the link it serves and the
  // client before its transport.
  std::string slavePath_;
  std::optional<FdTransport> transport_;
  std::optional<Client> client_;
  std::unique_ptr<Link> link_;
  std::optional<Rig> rig_;
  std::thread serving_;
  std::atomic<bool> stop_{false};
};

TEST_F(SerialLinkTest, ServesRequestsOverAPseudoTerminal) {
  open(5);
  EXPECT_EQ(link_->description(), "serial:" + slavePath_ + ":115200");
  startServing();

  sendRequest(client(), req::openSession());
  Reply reply = client().readReply();
  ASSERT_TRUE(reply.isByte());
  EXPECT_EQ(reply.byte(), 92);

  // Frames and replies larger than the terminal's buffers: every byte crosses unchanged, the
  // CR, LF, XON and XOFF bytes too.
  Bytes data(200000);
  // As 7 is odd, each full block of 256 takes every byte value once. The i / 256 term shifts the
  // next block by one (byte 0 is 0, byte 256 is 1), so a lost or repeated block shows up.
  for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<uint8_t>(i * 7 + i / 256);
  sendRequest(client(), req::osfileSave(":0.$.BIG", 0x1900, 0x8023, data));
  // A save is answered twice, and a load three times, the data last; the replies must be read in
  // that order.
  EXPECT_EQ(client().readReply().word(2), data.size());
  EXPECT_EQ(client().readReply().byte(), 1);
  EXPECT_EQ(readFile(rig().drive("OxBoot", 0) + "/_doBIG"), data);

  sendRequest(client(), req::osfileLoad(":0.$.BIG"));
  EXPECT_EQ(client().readReply().word(2), data.size());
  EXPECT_EQ(client().readReply().byte(), 1);
  EXPECT_EQ(client().readReply().data, data);
}

TEST_F(SerialLinkTest, StalledFramesAreAbandonedAfterTheTimeout) {
  open(1);
  // Written straight into the drive's directory. One megabyte is more than the terminal buffers,
  // so sending it blocks when the client does not read.
  writeFile(rig().drive("OxBoot", 0) + "/_doBIG", Bytes(1 << 20, 0x41));
  sendRequest(client(), req::openSession());
  rig().server().serveRequest();
  EXPECT_EQ(client().readReply().byte(), 92);

  // A request frame that stops half-way.
  const uint8_t partial[] = {0x55, 0x05, 8};
  transport_->write(partial, sizeof partial);
  testing::internal::CaptureStderr();
  Clock::time_point start = Clock::now();
  ASSERT_TRUE(rig().server().requestWaiting());
  rig().server().serveRequest();
  EXPECT_GE(secondsSince(start), 0.9);
  EXPECT_LT(secondsSince(start), 3.0);
  EXPECT_EQ(unwrapped(testing::internal::GetCapturedStderr()),
            "Oxbel: error: Request abandoned: no progress for 1 seconds while receiving a "
            "request\n\n");

  // A reply that the client does not take: the server gives up sending it.
  sendRequest(client(), req::osfileLoad(":0.$.BIG"));
  testing::internal::CaptureStderr();
  start = Clock::now();
  rig().server().serveRequest();
  EXPECT_LT(secondsSince(start), 3.0);
  EXPECT_EQ(unwrapped(testing::internal::GetCapturedStderr()),
            "Oxbel: error: Request abandoned: no progress for 1 seconds while sending a "
            "reply\n\n");
  // Part of the abandoned reply still lies in the terminal; left there, it would be read as the
  // start of the next reply.
  drain(transport_->fd());

  // The next request is found and served.
  sendRequest(client(), req::readSession());
  ASSERT_TRUE(rig().server().requestWaiting());
  rig().server().serveRequest();
  EXPECT_EQ(client().readReply().data, (Bytes{0, '$', 0, '$', 3}));
}

TEST_F(SerialLinkTest, AHangUpAbandonsTheRequestAndTheIdleServerDoesNotSpin) {
  open(5);
  sendRequest(client(), req::openSession());
  rig().server().serveRequest();
  EXPECT_EQ(client().readReply().byte(), 92);

  const uint8_t partial[] = {0x55, 0x05, 8};
  transport_->write(partial, sizeof partial);
  testing::internal::CaptureStderr();
  Clock::time_point start = Clock::now();
  // serveRequest() blocks this thread, so the hang-up has to come from another. The 200 ms let the
  // server get into its wait first, and the time-out of 5 seconds is far enough off to tell the
  // two endings apart.
  std::thread closer([this] {
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    hangUp();
  });
  rig().server().serveRequest();
  closer.join();
  EXPECT_LT(secondsSince(start), 2.0) << "the hang-up ends the wait, not the time-out";
  EXPECT_EQ(unwrapped(testing::internal::GetCapturedStderr()),
            "Oxbel: error: Request abandoned: the serial line hung up while receiving a "
            "request\n\n");

  // Each idle look sleeps instead of returning at once on the dead line.
  start = Clock::now();
  for (int i = 0; i < 4; ++i) EXPECT_FALSE(rig().server().requestWaiting());
  EXPECT_GE(secondsSince(start), 0.3);
}

TEST(SerialDevice, TheBaudRateFollowsTheLastColon) {
  struct Case {
    const char* text;
    bool ok;
    const char* path;
    int baud;
    bool rtscts = false;
  };
  // A last part that is no plain number, such as "1.0-port0", stays in the path, while a number
  // that is no supported rate is refused. With ":rtscts" at the end, the rate is the part before
  // it.
  const Case cases[] = {
      {"/dev/ttyUSB0", true, "/dev/ttyUSB0", 115200},
      {"/dev/ttyUSB0:9600", true, "/dev/ttyUSB0", 9600},
      {"/dev/serial/by-path/pci-0000:00:14.0-usb-0:2:1.0-port0", true,
       "/dev/serial/by-path/pci-0000:00:14.0-usb-0:2:1.0-port0", 115200},
      {"/dev/ttyUSB0:19200:rtscts", true, "/dev/ttyUSB0", 19200, true},
      {"/dev/ttyUSB0:rtscts", true, "/dev/ttyUSB0", 115200, true},
      {"/dev/ttyS0:12345", false, "", 0},
      {"/dev/ttyS0:12345:rtscts", false, "", 0},
      {":9600", false, "", 0},
      {":rtscts", false, "", 0},
      {"", false, "", 0},
  };
  for (const Case& c : cases) {
    LinkDevice device;
    std::string error;
    ASSERT_EQ(parseLinkDevice(std::string("serial:") + c.text, device, error), c.ok) << c.text;
    if (!c.ok) continue;
    EXPECT_EQ(device.path, c.path);
    EXPECT_EQ(device.baud, c.baud) << c.text;
    EXPECT_EQ(device.rtscts, c.rtscts) << c.text;
  }
}

TEST(SerialDevice, RtsCtsTurnsOnHardwareFlowControlAndOnlyThen) {
  // Each round has a fresh terminal pair, so no setting carries over from the round before.
  for (bool rtscts : {false, true}) {
    int master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    ASSERT_GE(master, 0);
    ASSERT_EQ(grantpt(master), 0);
    ASSERT_EQ(unlockpt(master), 0);
    std::string error;
    int fd = openSerialLine(ptsname(master), 19200, rtscts, error);
    ASSERT_GE(fd, 0) << error;
    termios line;
    ASSERT_EQ(tcgetattr(fd, &line), 0);
    EXPECT_EQ((line.c_cflag & CRTSCTS) != 0, rtscts);
    EXPECT_EQ(cfgetospeed(&line), B19200);
    close(fd);
    close(master);
  }
}

TEST(SerialLinkDeathTest, ADeviceThatCannotBeUsedIsAFatalError) {
  struct Case {
    const char* device;
    const char* message;
  };
  // The messages are matched up to where the console wraps them.
  const Case cases[] = {
      {"serial:/nonexistent/ttyX",
       "Oxbel: fatal error: cannot open serial device /nonexistent/ttyX: No such file"},
      {"serial:/dev/null", "Oxbel: fatal error: cannot use /dev/null as a serial device"},
      {"serial:/dev/null:12345",
       "Oxbel: fatal error: link device serial:/dev/null:12345: unsupported baud rate"},
  };
  // EXPECT_EXIT runs its block in a child process, so the exit does not end the tests. If a link
  // did open, the block would run to its end and the case would fail.
  for (const Case& c : cases) {
    ProgramSettings settings;
    settings.linkDevice = c.device;
    // The program reports the reason as a fatal error.
    EXPECT_EXIT(
        {
          std::string error;
          if (openSerialLink(settings, error) == nullptr) fatalError(error);
        },
        testing::ExitedWithCode(1), c.message)
        << c.device;
  }
}

}  // namespace
}  // namespace oxbel::test
