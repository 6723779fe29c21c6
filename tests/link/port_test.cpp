#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include "app/ServingConsole.h"
#include "app/Settings.h"
#include "common/Diagnostics.h"
#include "link/LinkDevice.h"
#include "link/PortLink.h"
#include "link/PpdevPort.h"
#include "tests/support/RunProgram.h"
#include "tests/support/SimulatedPort.h"

namespace oxbel {
namespace {

using namespace std::chrono_literals;
using Bytes = std::vector<uint8_t>;
using Clock = std::chrono::steady_clock;
using Lines = std::vector<std::string>;

// Turns accesses into text such as "status->87" for a read and "data<-FF" for a write, so that a
// failed comparison shows the sequence in readable form.
Lines linesOf(const std::vector<SimulatedPort::Access>& log) {
  Lines lines;
  for (const auto& access : log) lines.push_back(toString(access));
  return lines;
}

void append(Lines& lines, const Lines& more) {
  lines.insert(lines.end(), more.begin(), more.end());
}

// The simulated port shows its other status bits set: ACK low reads 0x87, ACK high 0xC7.
Lines receivedByte(const char* hex) {
  // Seven accesses for one byte: ACK low, a strobe pulse, ACK high, the data read, and a closing
  // pulse. Bit 0x20 stays set throughout because the data lines are inputs; bit 0x01 is the
  // strobe.
  return {"status->87",  "control<-21", "control<-20", "status->C7", std::string("data->") + hex,
          "control<-21", "control<-20"};
}

// Also seven accesses, but the byte is put on the lines before the first pulse, so that it is
// there when the client is told to look. ACK high must be seen before the second pulse. Bit 0x20
// is clear since the lines are outputs.
Lines sentByte(const char* hex) {
  return {"status->87",  std::string("data<-") + hex,
          "control<-01", "control<-00",
          "status->C7",  "control<-01",
          "control<-00"};
}

// Values wrap at 256: counting(300) runs from 0 to 255 and then from 0 to 43.
Bytes counting(int n, int start = 0) {
  Bytes bytes(n);
  for (int i = 0; i < n; ++i) bytes[i] = static_cast<uint8_t>(start + i);
  return bytes;
}

Bytes concat(Bytes a, const Bytes& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

TEST(PortLink, RegisterSequenceByteByByte) {
  SimulatedPort port;
  PortLink link(port, 1);
  link.reset();
  EXPECT_EQ(linesOf(port.log()), (Lines{"ecr<-34", "control<-20"}));

  port.clearLog();
  // The sync byte 0x55, a length of 1, and the single byte of the request.
  port.clientSends({0x55, 0x01, 0x42});
  ASSERT_TRUE(link.pending());
  uint8_t buffer[256];
  ASSERT_EQ(link.receive(buffer, 256), 1);
  EXPECT_EQ(buffer[0], 0x42);
  // The first status read belongs to pending(). The next two writes are made by receive(), which
  // releases the data lines and keeps them as inputs before the first byte.
  Lines expected = {"status->87", "data<-FF", "control<-20"};
  append(expected, receivedByte("55"));
  append(expected, receivedByte("01"));
  append(expected, receivedByte("42"));
  EXPECT_EQ(linesOf(port.log()), expected);

  port.clearLog();
  uint8_t value = 0x5C;
  link.send(&value, kReplyByte, 1);
  // The lines are set to FF before they are turned to outputs, and again before they are turned
  // back to inputs at the end.
  expected = {"data<-FF", "control<-00"};
  for (const char* hex : {"AA", "AA", "55", "81", "5C"}) append(expected, sentByte(hex));
  append(expected, {"data<-FF", "control<-20"});
  EXPECT_EQ(linesOf(port.log()), expected);
  EXPECT_EQ(port.takeReceived(), (Bytes{0xAA, 0xAA, 0x55, 0x81, 0x5C}));
}

// A client that takes its time: the driver must really wait on ACK each time. Apart from the
// repeated status reads, the accesses are those of a client that answers at once.
TEST(PortLink, WaitsForASlowClient) {
  // Runs the same request and reply with a given delay and returns the thinned-out log together
  // with the full access count.
  auto exchange = [](int delay) {
    SimulatedPort port;
    port.setResponseDelay(delay);
    PortLink link(port, 1);
    link.reset();
    // The leading 0x07 is a stray byte that receive() has to skip before it finds 0x55.
    port.clientSends({0x07, 0x55, 0x03, 0x10, 0x20, 0x30});
    while (!link.pending()) {
    }
    uint8_t buffer[8];
    EXPECT_EQ(link.receive(buffer, 8), 3);
    EXPECT_EQ(Bytes(buffer, buffer + 3), (Bytes{0x10, 0x20, 0x30}));
    Bytes reply = {1, 2, 3, 4};
    link.send(reply.data(), 0x84, 4);
    EXPECT_EQ(port.takeReceived(), (Bytes{0xAA, 0xAA, 0x55, 0x84, 1, 2, 3, 4}));
    // Keep only the last of each run of status reads.
    Lines lines;
    const auto& log = port.log();
    for (size_t i = 0; i < log.size(); ++i) {
      bool repeated = log[i].reg == SimulatedPort::Register::status && i + 1 < log.size() &&
                      log[i + 1].reg == SimulatedPort::Register::status;
      if (!repeated) lines.push_back(toString(log[i]));
    }
    return std::make_pair(lines, port.accessCount());
  };
  auto [prompt, promptCount] = exchange(0);
  auto [slow, slowCount] = exchange(5);
  EXPECT_EQ(slow, prompt);
  // Six bytes in and eight out, with two waits on ACK each, make 28 waits. Asking for more than
  // 100 extra accesses means about 20 of them must really have been prolonged by five reads.
  EXPECT_GT(slowCount, promptCount + 5 * 20);
}

TEST(PortLink, ReceivesRequestFrames) {
  struct Case {
    const char* what;
    Bytes wire;
    int capacity;
    int length;
    Bytes kept;
  };
  Bytes big = counting(300);
  // Parentheses matter here: this is 0x55 (85) bytes of value 0x5A, not two bytes.
  Bytes fives(0x55, 0x5A);
  // A nonzero length byte is the length itself. A zero is followed by three length bytes, lowest
  // first: 2C 01 00 is 300. In the case of length 0x55, the second 0x55 must be taken as a length
  // and not as another sync byte.
  const Case cases[] = {
      {"plain", {0x55, 2, 255, 230}, 256, 2, {255, 230}},
      {"stray bytes first", {0x00, 0xAA, 0x13, 0xFF, 0x55, 1, 253}, 256, 1, {253}},
      {"300 bytes into 256", concat({0x55, 0, 0x2C, 0x01, 0x00}, big), 256, 300,
       Bytes(big.begin(), big.begin() + 256)},
      {"short length 0x55", concat({0x55, 0x55}, fives), 256, 0x55, fives},
      {"long length 0", {0x55, 0, 0, 0, 0}, 256, 0, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    SimulatedPort port(false);
    PortLink link(port, 1);
    link.reset();
    port.clientSends(c.wire);
    ASSERT_TRUE(link.pending());
    // Bytes past the capacity must stay untouched.
    Bytes buffer(c.capacity + 64, 0xEE);
    // The result is the length of the frame, not the number of bytes stored: 300 comes back
    // although only 256 fit.
    EXPECT_EQ(link.receive(buffer.data(), c.capacity), c.length);
    EXPECT_EQ(Bytes(buffer.begin(), buffer.begin() + c.kept.size()), c.kept);
    EXPECT_EQ(Bytes(buffer.begin() + c.capacity, buffer.end()), Bytes(64, 0xEE));
    // Every byte of the frame was taken off the link, none of what follows.
    EXPECT_EQ(port.clientQueued(), 0u);
  }
}

TEST(PortLink, SendsEveryReplyKind) {
  struct Case {
    const char* what;
    uint8_t type;
    Bytes data;
    Bytes wire;
  };
  Bytes data127 = counting(127);
  Bytes data128 = counting(128, 7);
  // Up to 127 data bytes the type carries the length as 0x80 + n, so 127 gives 0xFF. From 128 on,
  // type 0 is followed by a three-byte length, lowest byte first. Error frames have a one-byte
  // length and text frames a two-byte one.
  const Case cases[] = {
      {"one byte", kReplyByte, {0x5C}, {0xAA, 0xAA, 0x55, 0x81, 0x5C}},
      {"empty", kReplyEmpty, {}, {0xAA, 0xAA, 0x55, 0x80}},
      {"127 bytes", 0xFF, data127, concat({0xAA, 0xAA, 0x55, 0xFF}, data127)},
      {"128 bytes", kReplyLongData, data128,
       concat({0xAA, 0xAA, 0x55, 0x00, 0x80, 0x00, 0x00}, data128)},
      {"error",
       kReplyError,
       {0xDF, 'E', 'O', 'F', 0},
       {0xAA, 0xAA, 0x55, 0x02, 0x05, 0xDF, 0x45, 0x4F, 0x46, 0x00}},
      {"text", kReplyText, {'A', 'B'}, {0xAA, 0xAA, 0x55, 0x01, 0x02, 0x00, 0x41, 0x42}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    SimulatedPort port;
    PortLink link(port, 1);
    link.reset();
    link.send(c.data.data(), c.type, static_cast<int>(c.data.size()));
    EXPECT_EQ(port.takeReceived(), c.wire);
    // Two accesses for reset(), two to turn the lines to outputs, seven for each byte on the wire
    // and two to go idle. The one-byte reply has five wire bytes and so takes 41.
    EXPECT_EQ(port.accessCount(), 2 + 2 + 7 * c.wire.size() + 2);
  }
}

// A client that stops in the middle of a frame, in either direction: the frame is given up after
// the time-out, the port is left idle, and the next request is received as usual.
TEST(PortLink, StalledClientAbandonsTheFrame) {
  struct Case {
    const char* what;
    std::function<void(SimulatedPort&, PortLink&)> stall;
    const char* reason;
  };
  const Case cases[] = {
      {"request cut short",
       [](SimulatedPort& port, PortLink& link) {
         // The length promises five bytes, but only two follow.
         port.clientSends({0x55, 5, 1, 2});
         uint8_t buffer[8];
         link.receive(buffer, 8);
       },
       "no response from the client for 1 second while receiving a request"},
      {"client gone in the middle of a reply byte",
       [](SimulatedPort& port, PortLink& link) {
         // Five whole bytes get across, the four of the header and the first of the data; the
         // client stops within the sixth.
         port.clientStallsAfter(2 + 7 * 5 + 3);
         Bytes reply = counting(10);
         link.send(reply.data(), 0x8A, 10);
       },
       "no response from the client for 1 second while sending a reply"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    SimulatedPort port;
    PortLink link(port, 1);
    link.reset();
    Clock::time_point start = Clock::now();
    try {
      c.stall(port, link);
      ADD_FAILURE() << "no LinkAbort";
    } catch (const LinkAbort& abort) {
      EXPECT_STREQ(abort.what(), c.reason);
    }
    auto waited = Clock::now() - start;
    EXPECT_GE(waited, 1s);
    EXPECT_LT(waited, 3s);
    const auto& log = port.log();
    ASSERT_GE(log.size(), 2u);
    // The same two writes that end a complete reply, so an abandoned frame leaves the port in the
    // same idle state.
    Lines tail = linesOf({log.end() - 2, log.end()});
    EXPECT_EQ(tail, (Lines{"data<-FF", "control<-20"}));

    port.clientRestarts();
    // Discards what the client had already taken of the abandoned reply, which would otherwise
    // stand in front of the bytes compared below.
    port.takeReceived();
    port.clientSends({0x13, 0x55, 2, 7, 8});
    ASSERT_TRUE(link.pending());
    uint8_t buffer[8];
    EXPECT_EQ(link.receive(buffer, 8), 2);
    EXPECT_EQ(Bytes(buffer, buffer + 2), (Bytes{7, 8}));
    link.send(buffer, 0x81, 1);
    EXPECT_EQ(port.takeReceived(), (Bytes{0xAA, 0xAA, 0x55, 0x81, 7}));
  }
}

// A key or a signal ends the server at once, also in the middle of a long frame whose every
// wait on the client is short.
TEST(PortLink, StopsInTheMiddleOfALongFrame) {
  struct Case {
    const char* what;
    std::function<void(SimulatedPort&, PortLink&)> transfer;
  };
  const Bytes data = counting(100000);
  const Case cases[] = {
      {"receiving a request",
       [&data](SimulatedPort& port, PortLink& link) {
         // A0 86 01 is 100000, lowest byte first.
         port.clientSends(concat({0x55, 0, 0xA0, 0x86, 0x01}, data));
         Bytes buffer(data.size());
         link.receive(buffer.data(), static_cast<int>(buffer.size()));
       }},
      {"sending a reply",
       [&data](SimulatedPort&, PortLink& link) {
         link.send(data.data(), kReplyLongData, static_cast<int>(data.size()));
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Runs in a child process, since the signal handling and the exit codes must not touch the
    // test program. Exit code 0 means stopped in time, 3 stopped too late, and 1 that the transfer
    // ran to its end.
    test::ProgramResult result = test::runInChild([&c] {
      enterServingConsole();
      // Raised before the transfer begins, so the stop request is already there whatever the
      // timing. enterServingConsole() has to come first, because by default SIGTERM would kill the
      // child.
      raise(SIGTERM);
      SimulatedPort port(false);
      PortLink link(port, 1);
      link.reset();
      try {
        c.transfer(port, link);
      } catch (const LinkStop&) {
        // Seven register accesses a byte: the stop came within the first few thousand bytes.
        _exit(port.accessCount() < 7 * 5000 ? 0 : 3);
      }
      _exit(1);
    });
    EXPECT_EQ(result.exitCode, 0) << result.err;
  }
}

TEST(PortLink, IdlePendingSleepsButSeesARequestAtOnce) {
  SimulatedPort port;
  PortLink link(port, 1);
  link.reset();
  int seen = 0;
  // Adds up the answers, so a single false alarm makes the sum nonzero. The loop also brings the
  // link past its first idle moments for the measurement below.
  for (Clock::time_point end = Clock::now() + 30ms; Clock::now() < end;) seen += link.pending();
  EXPECT_EQ(seen, 0);

  // Past the first moments of idleness every call sleeps, up to about a millisecond.
  int calls = 0;
  // Sleeps of about a millisecond give some 30 calls in this time; a loop that never slept would
  // make far more than 100.
  for (Clock::time_point end = Clock::now() + 30ms; Clock::now() < end; ++calls) link.pending();
  EXPECT_LT(calls, 100);

  // A call that finds the client waiting answers on its one status read. (How quickly a
  // request is picked up is measured by the port benchmark.)
  port.clientSends({0x55, 1, 9});
  // Nothing is received between the calls, so pending() must report the request again each time
  // without consuming any of it.
  for (int i = 0; i < 3; ++i) {
    port.clearLog();
    EXPECT_TRUE(link.pending());
    EXPECT_EQ(port.log().size(), 1u);
  }
}

// A client of the one-strobe handshake as its VIA behaves, logging the server's accesses: it
// pulls ACK low at once for each byte (its byte on the lines, or ready for the server's), and
// its ACK rises riseReads status reads after a strobe begins, as a VIA a little slower than
// the port. It drives the lines only while the server's are inputs.
class OneStrobeClient : public PortRegisters {
 public:
  OneStrobeClient(Bytes toSend, int riseReads)
      : toSend_(std::move(toSend)), riseReads_(riseReads) {}
  uint8_t readStatus() override {
    if (untilRise_ > 0 && --untilRise_ == 0) ackLow_ = false;
    log_.push_back(ackLow_ ? "status->L" : "status->H");
    return ackLow_ ? 0x87 : 0xC7;
  }
  uint8_t readData() override {
    log_.push_back("data->");
    if ((control_ & 0x20) == 0) return data_;
    return next_ < toSend_.size() ? toSend_[next_] : 0xFF;
  }
  void writeData(uint8_t value) override {
    log_.push_back("data<-");
    data_ = value;
  }
  void writeControl(uint8_t value) override {
    char text[16];
    std::snprintf(text, sizeof text, "control<-%02X", value);
    log_.push_back(text);
    if ((value & 0x01) != 0 && (control_ & 0x01) == 0) {
      // The strobe's edge: the client takes the server's byte, or sees its own taken.
      if ((value & 0x20) == 0)
        received_.push_back(data_);
      else if (next_ < toSend_.size())
        ++next_;
      untilRise_ = riseReads_;
    }
    if ((value & 0x01) == 0 && (control_ & 0x01) != 0 && !ackLow_) ackLow_ = true;
    control_ = value;
  }
  void writeEcr(uint8_t) override {}
  std::string description() const override { return "client"; }

  Lines& log() { return log_; }
  const Bytes& received() const { return received_; }

 private:
  Bytes toSend_;
  size_t next_ = 0;
  int riseReads_;
  int untilRise_ = 0;
  bool ackLow_ = true;
  uint8_t data_ = 0xFF;
  uint8_t control_ = 0x20;
  Bytes received_;
  Lines log_;
};

// One strobe a byte: STROBE stays active until the client's ACK rises, the lines turn into
// outputs only with the reply's first byte and stay outputs after the reply, and the next
// request turns them back only after a fall of ACK, with a strobe of its own.
TEST(PortLink, OneStrobeHandshake) {
  // Each request begins with the client's turn-round: a byte 0xFF to a server whose lines are
  // inputs, a strobe of its own to one whose lines are outputs.
  OneStrobeClient client({0xFF, 0x55, 0x01, 0x42, 0xFF, 0x55, 0x01, 0x43}, 2);
  PortLink link(client, 1, PortHandshake::kOneStrobe);
  link.reset();
  client.log().clear();
  uint8_t buffer[4];
  ASSERT_EQ(link.receive(buffer, 4), 1);
  EXPECT_EQ(buffer[0], 0x42);
  Lines byteIn = {"status->L", "data->", "control<-21", "status->L", "status->H", "control<-20"};
  Lines expected = {"data<-", "control<-20"};
  for (int i = 0; i < 4; ++i) append(expected, byteIn);
  EXPECT_EQ(client.log(), expected);

  client.log().clear();
  uint8_t value = 0x5C;
  link.send(&value, kReplyByte, 1);
  EXPECT_EQ(client.received(), (Bytes{0xAA, 0xAA, 0x55, 0x81, 0x5C}));
  expected = {"status->L", "data<-", "control<-00"};
  Lines byteOut = {"control<-01", "status->L", "status->H", "control<-00"};
  append(expected, byteOut);
  for (int i = 0; i < 4; ++i) append(expected, {"status->L", "data<-"}), append(expected, byteOut);
  EXPECT_EQ(client.log(), expected);

  client.log().clear();
  ASSERT_EQ(link.receive(buffer, 4), 1);
  expected = {"status->L", "data<-",    "control<-20", "control<-21",
              "status->L", "status->H", "control<-20"};
  for (int i = 0; i < 3; ++i) append(expected, byteIn);
  EXPECT_EQ(client.log(), expected);
  EXPECT_EQ(buffer[0], 0x43);
}

// The simulated client is the yardstick of the tests above: it must refuse a driver that leaves
// the handshake.
TEST(SimulatedPort, RefusesStepsOutsideTheHandshake) {
  struct Case {
    const char* what;
    std::function<void(SimulatedPort&)> steps;
  };
  const Case cases[] = {
      {"control value with other bits", [](SimulatedPort& p) { p.writeControl(0x24); }},
      {"pulse not ended at once",
       [](SimulatedPort& p) {
         // The write that raises the strobe must be followed directly by the one that lowers it;
         // here a status read comes between.
         p.writeControl(0x21);
         p.readStatus();
       }},
      {"pulse ended with the other direction",
       [](SimulatedPort& p) {
         p.writeControl(0x21);
         p.writeControl(0x00);
       }},
      {"pulse nobody waits for",
       [](SimulatedPort& p) {
         p.writeControl(0x21);
         p.writeControl(0x20);
       }},
      {"data read before the byte is there",
       [](SimulatedPort& p) {
         // ACK low only says that the client has something to send. Its byte may be read after the
         // first pulse and the rise of ACK.
         p.clientSends({1});
         p.readStatus();
         p.readData();
       }},
      {"second pulse before ACK rises",
       [](SimulatedPort& p) {
         // With this delay it takes three status reads to see the client ready. The first pulse is
         // then in order, but the second follows without any wait for ACK.
         p.setResponseDelay(2);
         p.clientSends({1});
         for (int i = 0; i < 3; ++i) p.readStatus();
         p.writeControl(0x21);
         p.writeControl(0x20);
         p.writeControl(0x21);
         p.writeControl(0x20);
       }},
      {"lines turned round in the middle of a byte",
       [](SimulatedPort& p) {
         // Everything up to the first pulse is a proper start of a sent byte; only the last write,
         // which makes the lines inputs again, breaks the rule.
         p.writeControl(0x00);
         p.readStatus();
         p.writeData(0xAA);
         p.writeControl(0x01);
         p.writeControl(0x00);
         p.writeControl(0x20);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    SimulatedPort port;
    EXPECT_THROW(c.steps(port), std::logic_error);
  }
}

// Bit 0x20 becomes a change of direction, needed only when it differs from the current state, and
// never stays in the control value. The strobe bit passes through: 0x21 with the lines already
// inputs gives no change and control 0x01.
TEST(PpdevPort, ControlValuesMapOntoDirectionAndStrobe) {
  struct Case {
    uint8_t value;
    bool linesAreInputs;
    PpdevControl expected;
  };
  const Case cases[] = {
      {0x20, true, {false, true, 0x00}},   {0x21, true, {false, true, 0x01}},
      {0x00, true, {true, false, 0x00}},   {0x00, false, {false, false, 0x00}},
      {0x01, false, {false, false, 0x01}}, {0x20, false, {true, true, 0x00}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "value " << int{c.value} << " inputs " << c.linesAreInputs);
    PpdevControl got = ppdevControlFor(c.value, c.linesAreInputs);
    EXPECT_EQ(got.changeDirection, c.expected.changeDirection);
    // The direction has a meaning only when a change is asked for, so it is not compared
    // otherwise.
    if (got.changeDirection) {
      EXPECT_EQ(got.inputs, c.expected.inputs);
    }
    EXPECT_EQ(got.control, c.expected.control);
  }
}

// ":onestrobe" after a parallel port chooses the one-strobe handshake; any other last part is
// refused as a misspelling, not taken for a part of the device's name.
TEST(LinkDevice, ParallelPortsTakeTheOneStrobeHandshake) {
  struct Case {
    const char* text;
    bool ok;
    const char* path;
    bool oneStrobe;
    const char* error;
  };
  const Case cases[] = {
      {"lpt", true, "", false, ""},
      {"lpt:onestrobe", true, "", true, ""},
      {"ppdev:/dev/parport0", true, "/dev/parport0", false, ""},
      {"ppdev:/dev/parport0:onestrobe", true, "/dev/parport0", true, ""},
      {"lpt:fast", false, "", false, "unknown parallel handshake 'fast'"},
      {"lpt:onestrobe:onestrobe", false, "", false, "unknown parallel handshake 'onestrobe'"},
      {"ppdev:/dev/parport0:onestrob", false, "", false, "unknown parallel handshake 'onestrob'"},
      {"ppdev::onestrobe", false, "", false, "no device named"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    LinkDevice device;
    std::string error;
    ASSERT_EQ(parseLinkDevice(c.text, device, error), c.ok);
    if (!c.ok) {
      EXPECT_EQ(error.substr(0, std::string(c.error).size()), c.error);
      continue;
    }
    EXPECT_EQ(device.path, c.path);
    EXPECT_EQ(device.oneStrobe, c.oneStrobe);
  }
}

TEST(PortLinkDeathTest, DevicesThatCannotBeOpenedAreFatal) {
  struct Case {
    const char* device;
    const char* message;
  };
  const Case cases[] = {
    {"ppdev:/nonexistent/parport9", "fatal error: cannot open /nonexistent/parport9"},
    {"ppdev:/nonexistent/parport9:onestrobe",
     "fatal error: cannot open /nonexistent/parport9: No such file"},
    {"ppdev:/dev/null", "fatal error: cannot read the abilities of /dev/null"},
#if defined(__x86_64__) || defined(__i386__)
    {"lpt", "fatal error: cannot reach the parallel port at 0x378"},
#else
    {"lpt", "fatal error: direct port access is not available on this machine"},
#endif
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.device);
    ProgramSettings settings;
    settings.linkDevice = c.device;
    EXPECT_EXIT(
        {
          // Direct port access is refused to an ordinary user; root gives up its rights here.
          if (geteuid() == 0 && setuid(65534) != 0) _exit(2);
          // The program reports the reason as a fatal error.
          std::string error;
          if (openPortLink(settings, error) == nullptr) fatalError(error);
        },
        testing::ExitedWithCode(1), c.message);
  }
}

}  // namespace
}  // namespace oxbel
