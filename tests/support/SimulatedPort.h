// A parallel port whose other side plays the client, for tests and benchmarks. Single-threaded
// and without latency: the client reacts to each register access as it happens.
//
// The client keeps to the byte handshake strictly, so that a driver that strays from it fails:
//   sending (the server's lines are inputs, the client has bytes queued): it pulls ACK low,
//     waits for a STROBE pulse, puts the byte on the data lines and raises ACK, waits for the
//     second pulse, and then starts on its next byte;
//   receiving (the server's lines are outputs): it pulls ACK low when ready, takes the byte off
//     the data lines at a STROBE pulse and raises ACK, and is ready again after the second
//     pulse. It goes back to idle (ACK high) when the server turns its lines into inputs.
// A step outside the handshake (a control value other than 0x20, 0x21, 0x00 and 0x01, a pulse
// that is not completed by the very next access, a pulse or a data read the client is not
// waiting for, the lines turned round in the middle of a byte) throws std::logic_error.
#pragma once

#include <chrono>
#include <cstdint>
#include <deque>
#include <string>
#include <vector>

#include "link/PortLink.h"

namespace oxbel {

class SimulatedPort : public PortRegisters {
 public:
  enum class Register : uint8_t { status, dataRead, dataWrite, control, ecr };
  // One register access and the value read or written.
  struct Access {
    Register reg;
    uint8_t value;
    bool operator==(const Access&) const = default;
  };

  // keepLog = false keeps only the access count (for long benchmark runs).
  explicit SimulatedPort(bool keepLog = true) : keepLog_(keepLog) {}

  // Queues bytes for the client to send; it starts on them once the server's lines are inputs,
  // and not before notBefore.
  void clientSends(const std::vector<uint8_t>& bytes,
                   std::chrono::steady_clock::time_point notBefore = {});
  // The bytes the client has received since the last call.
  std::vector<uint8_t> takeReceived();
  // Bytes still queued on the client's side.
  size_t clientQueued() const { return queue_.size(); }

  // Each change of ACK becomes visible only after this many further status reads (default 0),
  // so that the driver's waits really wait.
  void setResponseDelay(int statusReads) { delay_ = statusReads; }
  // After this many further register accesses the client freezes: it reacts to nothing and ACK
  // keeps its level, as when the cable is pulled or BREAK is pressed.
  void clientStallsAfter(uint64_t accesses);
  // The client starts afresh, as after BREAK: it forgets its queue and any half-done byte, and
  // releases ACK.
  void clientRestarts();

  const std::vector<Access>& log() const { return log_; }
  void clearLog() { log_.clear(); }
  // Every register access since construction.
  uint64_t accessCount() const { return count_; }

  uint8_t readStatus() override;
  uint8_t readData() override;
  void writeData(uint8_t value) override;
  void writeControl(uint8_t value) override;
  void writeEcr(uint8_t value) override;
  std::string description() const override { return "simulated"; }

 private:
  enum class Phase {
    idle,
    sendWaitFirstPulse,
    sendWaitSecondPulse,
    receiveWaitFirstPulse,
    receiveWaitSecondPulse,
  };

  // Counts the access; false when the client is frozen.
  bool record(Register reg, uint8_t value);
  void pulseCompleted();
  void startNextByte();
  void setAck(bool high);
  [[noreturn]] void fault(const std::string& what) const;

  bool keepLog_;
  std::vector<Access> log_;
  uint64_t count_ = 0;

  std::deque<uint8_t> queue_;
  std::chrono::steady_clock::time_point notBefore_{};
  std::vector<uint8_t> received_;

  Phase phase_ = Phase::idle;
  uint8_t control_ = 0x20;
  bool strobeActive_ = false;
  uint8_t serverData_ = 0xFF;
  uint8_t clientData_ = 0xFF;
  bool ack_ = true;
  // A change of ACK not yet visible, and the status reads left until it is.
  bool ackChanging_ = false;
  bool ackNext_ = true;
  int delayLeft_ = 0;
  int delay_ = 0;

  bool frozen_ = false;
  uint64_t freezeAt_ = UINT64_MAX;
};

std::string toString(const SimulatedPort::Access& access);

}  // namespace oxbel
