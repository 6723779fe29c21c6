// The parallel-port link: a two-line byte handshake over the data, status and control registers.
//
// Registers (standard PC parallel port with an ECP extended control register):
//   data     the byte on the data lines; read when they are inputs, written when outputs
//   status   bit 6: the ACK line, driven by the client, read as it is (not inverted)
//   control  bit 0 set: STROBE active (low); bit 5 set: data lines are inputs. Other bits 0.
//   ECR      0x34: PS/2 (bidirectional byte) mode, ECP error and service interrupts off
//
// Two handshakes move a byte. The usual one, which every client speaks, takes two strobes:
//   receiving a byte (lines in): wait ACK low, STROBE pulse, wait ACK high, read data, pulse;
//   sending a byte (lines out):  wait ACK low, write data, pulse, wait ACK high, pulse.
// A pulse is the active control value immediately followed by the idle one.
//
// The one-strobe handshake ("lpt:onestrobe", "ppdev:PATH:onestrobe") is for a client whose
// ACK is the handshake output of a 6522 VIA (CB2 in handshake mode, STROBE on CB1): its write
// of port B pulls ACK low and clears its strobe flag in one step, and the strobe's falling edge
// raises ACK again in hardware, within a microsecond. A byte is then one strobe:
//   receiving (lines in): wait ACK low (the client's byte is on the lines), read data, STROBE
//                         active, settle, STROBE idle;
//   sending (lines out):  wait ACK low (the client is ready), write data, STROBE active,
//                         settle, STROBE idle; the client reads the byte once it sees the strobe.
// Settling waits until ACK reads high (the client's VIA took the strobe; STROBE stays active
// until then, so that the pulse is as long as the VIA needs), or until ACK has read low for
// kOneStrobeSettle: the client has already seen the strobe and pulled ACK low for the next
// byte while the server was held up, which no ACK still low from this byte can last. Neither
// end races the other: the client's flag is cleared as its ACK falls, before any strobe can
// come, and the server changes the data only after a new fall of ACK. It relies on the client
// seeing every strobe: one it missed would leave ACK low past the settling time, and the next
// byte would be taken twice, where the two-strobe handshake would time out instead.
//
// Since nothing tells the server when the client has read the last byte of a reply, the lines
// stay outputs, holding it, after a reply. They turn round only on a fall of ACK, so that the
// two ends never drive them at once:
//   reply to request: the client, its lines inputs, pulls ACK low before the request's first
//     byte; the server, its lines outputs, turns them into inputs and gives a strobe, and the
//     client then drives its byte. A server whose lines are already inputs takes that fall for
//     a byte of 0xFF, which a request frame skips before its sync byte.
//   request to reply: the server leaves its lines inputs until the client, ready for the
//     reply's first byte (its own lines inputs again), pulls ACK low.
// The time-outs, the waits' stop checks and the abandoning of a frame are those of the
// two-strobe handshake; an abandoned frame leaves the lines inputs. Nothing on the wire says
// which handshake a client speaks.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>

#include "link/Link.h"
#include "link/LinkDevice.h"
#include "link/LinkSettings.h"

namespace oxbel {

// The only control values the driver writes.
constexpr uint8_t kControlInputIdle = 0x20;
constexpr uint8_t kControlInputStrobe = 0x21;
constexpr uint8_t kControlOutputIdle = 0x00;
constexpr uint8_t kControlOutputStrobe = 0x01;
constexpr uint8_t kStatusAck = 0x40;
constexpr uint8_t kEcrBidirectional = 0x34;

// One way of reaching the port's registers: one call per register access, in the driver's
// order, with nothing added or merged.
class PortRegisters {
 public:
  virtual ~PortRegisters() = default;
  virtual uint8_t readStatus() = 0;
  virtual uint8_t readData() = 0;
  virtual void writeData(uint8_t value) = 0;
  virtual void writeControl(uint8_t value) = 0;
  // A back end whose operating system programs the extended control register itself (the
  // kernel's parallel-port device) makes this do nothing.
  virtual void writeEcr(uint8_t value) = 0;
  // The device for the settings line ("ppdev:/dev/parport0").
  virtual std::string description() const = 0;
};

enum class PortHandshake { kTwoStrobes, kOneStrobe };

class PortLink : public Link {
 public:
  // A wait inside a frame that sees no progress for timeoutSeconds abandons the frame.
  PortLink(PortRegisters& registers, int timeoutSeconds,
           PortHandshake handshake = PortHandshake::kTwoStrobes);
  PortLink(std::unique_ptr<PortRegisters> registers, int timeoutSeconds,
           PortHandshake handshake = PortHandshake::kTwoStrobes);

  // A link that ends with its lines outputs (after a reply, in the one-strobe handshake) turns
  // them back into inputs, as the port is left between frames otherwise.
  ~PortLink() override;

  void reset() override;
  // Once the link has been idle for a while, each call sleeps up to a millisecond before it
  // looks again, and throws LinkStop when a key or a signal is waiting.
  bool pending() override;
  int receive(uint8_t* buffer, int capacity) override;
  void send(const uint8_t* data, uint8_t type, int length) override;
  std::string description() const override;

 private:
  using Clock = std::chrono::steady_clock;

  uint8_t receiveByte();
  void sendByte(uint8_t value);
  // Counts one byte of a frame and, once in so many bytes, looks for a key or a signal: the
  // waits on a client that keeps up are too short to do it, however long the frame.
  void countByte();
  void waitForAck(bool high) {
    // The common case, a client that keeps up, costs one status read and no clock read.
    if (((registers_.readStatus() & kStatusAck) != 0) != high) waitForAckSlowly(high);
  }
  void waitForAckSlowly(bool high);
  // The one-strobe handshake's strobe: active, settling (see above), idle.
  void strobeOnce(bool linesIn);
  bool oneStrobe() const { return handshake_ == PortHandshake::kOneStrobe; }
  void returnToIdle();

  std::unique_ptr<PortRegisters> owned_;
  PortRegisters& registers_;
  Clock::duration timeout_;
  int timeoutSeconds_;
  PortHandshake handshake_;
  // What a wait inside the current frame is part of, for the abort message.
  const char* doing_ = "receiving a request";
  uint32_t bytesSinceStopCheck_ = 0;
  // One-strobe handshake: the lines are outputs, holding the last byte sent.
  bool linesOut_ = false;

  // Idle state of pending(): when the link last saw activity and the current sleep length.
  bool idle_ = false;
  Clock::time_point idleSince_;
  Clock::duration idleSleep_{};
};

// Opens the port that settings.linkDevice names: "lpt" (direct port access at
// settings.linkPortBase) or "ppdev:PATH". Null when it cannot, with error naming the port and
// the reason.
std::unique_ptr<Link> openPortLink(const LinkSettings& settings, std::string& error);

// The register back ends behind openPortLink; null, with the reason in error, on failure.
std::unique_ptr<PortRegisters> openLptPort(int32_t base, std::string& error);
std::unique_ptr<PortRegisters> openPpdevPort(const std::string& path, std::string& error);

}  // namespace oxbel
