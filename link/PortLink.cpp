#include "link/PortLink.h"

#include <time.h>

#include <algorithm>

namespace oxbel {
namespace {

using namespace std::chrono_literals;

// After the last activity the driver polls the status register flat out for a while, since a
// client in the middle of a request answers within microseconds. Past that it sleeps between
// polls, starting short and doubling up to just under 1 ms: an idle server then costs little
// more than the sleeps themselves, and a new request is seen within a millisecond, the
// system's timer slack and wake-up included.
constexpr std::chrono::steady_clock::duration kSpinTime = 10ms;
constexpr std::chrono::steady_clock::duration kFirstSleep = 20us;
constexpr std::chrono::steady_clock::duration kLongestSleep = 900us;
// The keyboard and the signals are looked at this often during a wait, not on every poll.
constexpr std::chrono::steady_clock::duration kStopCheckInterval = 5ms;
// While spinning, the clock is read once per this many status polls.
constexpr int kPollsPerClockRead = 64;
// Inside a frame the keyboard and the signals are looked at once per this many bytes: at the
// BBC's pace of some tens of microseconds a byte, well within 100 ms.
constexpr uint32_t kBytesPerStopCheck = 1024;
// How long ACK may read low after a strobe of the one-strobe handshake before that low is taken
// for the client's next byte: several times the VIA's microsecond (a port write has reached the
// port when it returns: neither the bus nor the kernel posts it).
constexpr std::chrono::steady_clock::duration kOneStrobeSettle = 5us;

void sleepFor(std::chrono::steady_clock::duration duration) {
  auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(duration).count();
  timespec request{static_cast<time_t>(ns / 1000000000), static_cast<long>(ns % 1000000000)};
  nanosleep(&request, nullptr);
}

}  // namespace

PortLink::PortLink(PortRegisters& registers, int timeoutSeconds, PortHandshake handshake)
    : registers_(registers),
      timeout_(std::chrono::seconds(timeoutSeconds)),
      timeoutSeconds_(timeoutSeconds),
      handshake_(handshake) {}

PortLink::PortLink(std::unique_ptr<PortRegisters> registers, int timeoutSeconds,
                   PortHandshake handshake)
    : owned_(std::move(registers)),
      registers_(*owned_),
      timeout_(std::chrono::seconds(timeoutSeconds)),
      timeoutSeconds_(timeoutSeconds),
      handshake_(handshake) {}

PortLink::~PortLink() {
  if (linesOut_) returnToIdle();
}

std::string PortLink::description() const {
  std::string text = registers_.description();
  if (handshake_ == PortHandshake::kOneStrobe) text += ":onestrobe";
  return text;
}

void PortLink::reset() {
  registers_.writeEcr(kEcrBidirectional);
  registers_.writeControl(kControlInputIdle);
  idle_ = false;
  linesOut_ = false;
}

bool PortLink::pending() {
  // A waiting client holds ACK low. A call that sees it returns at once.
  if ((registers_.readStatus() & kStatusAck) == 0) {
    idle_ = false;
    return true;
  }
  Clock::time_point now = Clock::now();
  if (!idle_) {
    idle_ = true;
    idleSince_ = now;
    idleSleep_ = kFirstSleep;
    return false;
  }
  if (now - idleSince_ < kSpinTime) return false;
  // Past the spin phase each call sleeps before it looks again. Since the serving loop looks
  // at the keyboard only once per 1000 calls, each sleep first looks for a key or a signal.
  if (linkStopSource().stopRequested()) throw LinkStop();
  sleepFor(idleSleep_);
  idleSleep_ = std::min(idleSleep_ * 2, kLongestSleep);
  if ((registers_.readStatus() & kStatusAck) == 0) {
    idle_ = false;
    return true;
  }
  return false;
}

void PortLink::waitForAckSlowly(bool high) {
  const Clock::time_point start = Clock::now();
  Clock::time_point nextStopCheck = start + kStopCheckInterval;
  Clock::duration sleep = kFirstSleep;
  bool spinning = true;
  for (;;) {
    if (spinning) {
      for (int i = 0; i < kPollsPerClockRead; ++i)
        if (((registers_.readStatus() & kStatusAck) != 0) == high) return;
    } else {
      sleepFor(sleep);
      sleep = std::min(sleep * 2, kLongestSleep);
      if (((registers_.readStatus() & kStatusAck) != 0) == high) return;
    }
    Clock::time_point now = Clock::now();
    if (now - start >= timeout_) {
      throw LinkAbort("no response from the client for " + std::to_string(timeoutSeconds_) +
                      (timeoutSeconds_ == 1 ? " second" : " seconds") + " while " + doing_);
    }
    if (now >= nextStopCheck) {
      if (linkStopSource().stopRequested()) throw LinkStop();
      nextStopCheck = now + kStopCheckInterval;
    }
    spinning = now - start < kSpinTime;
  }
}

void PortLink::countByte() {
  if (++bytesSinceStopCheck_ < kBytesPerStopCheck) return;
  bytesSinceStopCheck_ = 0;
  if (linkStopSource().stopRequested()) throw LinkStop();
}

void PortLink::strobeOnce(bool linesIn) {
  registers_.writeControl(linesIn ? kControlInputStrobe : kControlOutputStrobe);
  if ((registers_.readStatus() & kStatusAck) == 0) {
    const Clock::time_point start = Clock::now();
    while ((registers_.readStatus() & kStatusAck) == 0 && Clock::now() - start < kOneStrobeSettle) {
    }
  }
  registers_.writeControl(linesIn ? kControlInputIdle : kControlOutputIdle);
}

uint8_t PortLink::receiveByte() {
  countByte();
  waitForAck(false);
  if (oneStrobe()) {
    uint8_t value = registers_.readData();
    strobeOnce(true);
    return value;
  }
  registers_.writeControl(kControlInputStrobe);
  registers_.writeControl(kControlInputIdle);
  waitForAck(true);
  uint8_t value = registers_.readData();
  registers_.writeControl(kControlInputStrobe);
  registers_.writeControl(kControlInputIdle);
  return value;
}

void PortLink::sendByte(uint8_t value) {
  countByte();
  waitForAck(false);
  registers_.writeData(value);
  if (oneStrobe()) {
    // The reply's first byte turns the lines round: the client has let go of them.
    if (!linesOut_) {
      registers_.writeControl(kControlOutputIdle);
      linesOut_ = true;
    }
    strobeOnce(false);
    return;
  }
  registers_.writeControl(kControlOutputStrobe);
  registers_.writeControl(kControlOutputIdle);
  waitForAck(true);
  registers_.writeControl(kControlOutputStrobe);
  registers_.writeControl(kControlOutputIdle);
}

void PortLink::returnToIdle() {
  // The data register goes to 0xFF first, so that the lines never drive a stale byte.
  registers_.writeData(0xFF);
  registers_.writeControl(kControlInputIdle);
  linesOut_ = false;
}

int PortLink::receive(uint8_t* buffer, int capacity) {
  idle_ = false;
  doing_ = "receiving a request";
  uint32_t length = 0;
  try {
    if (!linesOut_) {
      registers_.writeData(0xFF);
      registers_.writeControl(kControlInputIdle);
    } else {
      // One-strobe handshake: the client asks for the lines after a reply (see PortLink.h).
      waitForAck(false);
      returnToIdle();
      strobeOnce(true);
    }
    length = decodeRequestHeader([this] { return receiveByte(); });
    // The first capacity bytes are kept; the rest are taken off the link and dropped.
    uint32_t kept = std::min<uint32_t>(length, capacity > 0 ? capacity : 0);
    uint32_t i = 0;
    for (; i < kept; ++i) buffer[i] = receiveByte();
    for (; i < length; ++i) receiveByte();
  } catch (...) {
    // An abandoned frame leaves the port idle, so that the next request's sync is found.
    returnToIdle();
    throw;
  }
  return static_cast<int>(length);
}

void PortLink::send(const uint8_t* data, uint8_t type, int length) {
  idle_ = false;
  doing_ = "sending a reply";
  uint8_t header[8];
  uint32_t count = length > 0 ? static_cast<uint32_t>(length) : 0;
  int headerLength = encodeReplyHeader(type, count, header);
  // The data register shows 0xFF before the lines turn into outputs. In the one-strobe
  // handshake they turn with the first byte, and stay outputs after the reply.
  if (!oneStrobe()) {
    registers_.writeData(0xFF);
    registers_.writeControl(kControlOutputIdle);
  }
  try {
    for (int i = 0; i < headerLength; ++i) sendByte(header[i]);
    for (uint32_t i = 0; i < count; ++i) sendByte(data[i]);
  } catch (...) {
    returnToIdle();
    throw;
  }
  if (!oneStrobe()) returnToIdle();
}

std::unique_ptr<Link> openPortLink(const LinkSettings& settings, std::string& error) {
  LinkDevice device;
  std::unique_ptr<PortRegisters> registers;
  if (!parseLinkDevice(settings.linkDevice, device, error)) {
    error = "link device " + settings.linkDevice + ": " + error;
    return nullptr;
  }
  if (device.kind == LinkDevice::Kind::kLpt) {
    registers = openLptPort(settings.linkPortBase, error);
  } else if (device.kind == LinkDevice::Kind::kPpdev) {
    registers = openPpdevPort(device.path, error);
  } else {
    error = "unknown link device " + settings.linkDevice;
    return nullptr;
  }
  if (registers == nullptr) return nullptr;
  return std::make_unique<PortLink>(
      std::move(registers), settings.linkTimeout,
      device.oneStrobe ? PortHandshake::kOneStrobe : PortHandshake::kTwoStrobes);
}

}  // namespace oxbel
