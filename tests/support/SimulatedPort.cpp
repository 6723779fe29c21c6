/*
 * Plays the client's half of the parallel port handshake inside the register calls a driver makes.
 * Every access first goes through record, which counts it and decides whether the client still
 * reacts. Status reads let delayed ACK changes through and can start a queued byte, while control
 * writes carry the STROBE pulses and the changes of direction. Each completed pulse moves phase_
 * on in pulseCompleted, where bytes leave queue_ or enter received_.
 */
#include "tests/support/SimulatedPort.h"

#include <cstdio>
#include <stdexcept>

namespace oxbel {
namespace {

// Status bits other than ACK read as set, so that a driver that does not mask them fails.
constexpr uint8_t kOtherStatusBits = 0x87;
// Control bit that is set while the server's data lines are inputs and clear while they are
// outputs.
constexpr uint8_t kInputs = 0x20;

}  // namespace

void SimulatedPort::clientSends(const std::vector<uint8_t>& bytes,
                                std::chrono::steady_clock::time_point notBefore) {
  queue_.insert(queue_.end(), bytes.begin(), bytes.end());
  // The new time replaces the earlier one and also holds back bytes that were already queued.
  notBefore_ = notBefore;
  if (!frozen_) startNextByte();
}

std::vector<uint8_t> SimulatedPort::takeReceived() {
  std::vector<uint8_t> bytes;
  bytes.swap(received_);
  return bytes;
}

// With 10 accesses counted and 3 more allowed, freezeAt_ is 13: accesses 11 to 13 are live and the
// 14th finds the client frozen.
void SimulatedPort::clientStallsAfter(uint64_t accesses) { freezeAt_ = count_ + accesses; }

// ACK is set directly rather than through setAck, so its release is visible at once whatever the
// delay. control_ is kept: if the lines are still outputs, the client stays idle until the server
// turns them to inputs and back.
void SimulatedPort::clientRestarts() {
  frozen_ = false;
  freezeAt_ = UINT64_MAX;
  queue_.clear();
  notBefore_ = {};
  phase_ = Phase::idle;
  ack_ = true;
  ackChanging_ = false;
}

bool SimulatedPort::record(Register reg, uint8_t value) {
  ++count_;
  if (keepLog_) log_.push_back({reg, value});
  if (strobeActive_ && reg != Register::control)
    fault("a STROBE pulse was not ended by the next access");
  if (count_ > freezeAt_) frozen_ = true;
  return !frozen_;
}

void SimulatedPort::fault(const std::string& what) const {
  throw std::logic_error("simulated client: " + what);
}

void SimulatedPort::setAck(bool high) {
  if (delay_ == 0) {
    ack_ = high;
    ackChanging_ = false;
  } else if (high != (ackChanging_ ? ackNext_ : ack_)) {
    // Only a level other than the one ACK is already heading for gets here, so repeating a request
    // does not restart the count. With a delay of 2, the next two status reads show the old level
    // and the third shows the new one.
    ackChanging_ = true;
    ackNext_ = high;
    delayLeft_ = delay_;
  }
}

void SimulatedPort::startNextByte() {
  // The client sends only to a server whose lines are inputs, one byte at a time.
  if (phase_ != Phase::idle || queue_.empty() || (control_ & kInputs) == 0 || strobeActive_) return;
  if (notBefore_ != std::chrono::steady_clock::time_point{}) {
    if (std::chrono::steady_clock::now() < notBefore_) return;
    // Once the time has passed it is cleared, and later bytes start without looking at the clock.
    notBefore_ = {};
  }
  phase_ = Phase::sendWaitFirstPulse;
  setAck(false);
}

uint8_t SimulatedPort::readStatus() {
  bool live = record(Register::status, 0);
  if (live) {
    if (ackChanging_) {
      if (delayLeft_ == 0) {
        ack_ = ackNext_;
        ackChanging_ = false;
      } else {
        --delayLeft_;
      }
    }
    // A byte held back by notBefore_ has no timer of its own; polling the status is what gets it
    // started.
    startNextByte();
  }
  uint8_t value = kOtherStatusBits | (ack_ ? kStatusAck : 0);
  // record ran before the value was known and logged 0, so the entry is filled in here.
  if (keepLog_) log_.back().value = value;
  return value;
}

uint8_t SimulatedPort::readData() {
  bool live = record(Register::dataRead, clientData_);
  if (live && (phase_ != Phase::sendWaitSecondPulse || ackChanging_ || !ack_))
    fault("the server read the data lines before the client raised ACK with a byte on them");
  return clientData_;
}

void SimulatedPort::writeData(uint8_t value) {
  record(Register::dataWrite, value);
  serverData_ = value;
}

void SimulatedPort::writeEcr(uint8_t value) { record(Register::ecr, value); }

void SimulatedPort::writeControl(uint8_t value) {
  bool live = record(Register::control, value);
  if (value != 0x20 && value != 0x21 && value != 0x00 && value != 0x01) {
    char text[64];
    std::snprintf(text, sizeof text, "control value 0x%02X", value);
    fault(text);
  }
  bool toInputs = (value & kInputs) != 0;
  bool wasInputs = (control_ & kInputs) != 0;
  if (strobeActive_) {
    // The pulse must end with the same direction bit it began with: 0x21 is followed by 0x20, and
    // 0x01 by 0x00. The handshake moves on at this second write, not at the first.
    if (value != (control_ & kInputs)) fault("a STROBE pulse was not ended by its idle value");
    strobeActive_ = false;
    control_ = value;
    if (live) pulseCompleted();
    return;
  }
  if ((value & 0x01) != 0) {
    if (toInputs != wasInputs) fault("a STROBE pulse together with a change of direction");
    strobeActive_ = true;
    control_ = value;
    return;
  }
  control_ = value;
  // A frozen client still has control_ kept up to date but does not react to the change.
  if (!live || toInputs == wasInputs) return;
  if (!toInputs) {
    // The server turns its lines into outputs: the client gets ready to receive. A byte it
    // was about to send waits for the lines to turn back.
    if (phase_ == Phase::sendWaitSecondPulse)
      fault("the server turned its lines round in the middle of a byte");
    phase_ = Phase::receiveWaitFirstPulse;
    setAck(false);
  } else {
    if (phase_ == Phase::receiveWaitSecondPulse)
      fault("the server turned its lines round in the middle of a byte");
    phase_ = Phase::idle;
    setAck(true);
    // If a byte is queued and may start, ACK is pulled low again straight away.
    startNextByte();
  }
}

void SimulatedPort::pulseCompleted() {
  // Both are false while a change is pending, so a pulse sent before a status read has shown the
  // new level is a fault.
  bool ackLow = !ackChanging_ && !ack_;
  bool ackHigh = !ackChanging_ && ack_;
  switch (phase_) {
    case Phase::idle:
      fault("a STROBE pulse that the client does not wait for");
    case Phase::sendWaitFirstPulse:
      if (!ackLow) fault("a STROBE pulse before the client pulled ACK low");
      // The byte leaves the queue only at this pulse, so turning the lines round before it loses
      // nothing.
      clientData_ = queue_.front();
      queue_.pop_front();
      phase_ = Phase::sendWaitSecondPulse;
      setAck(true);
      return;
    case Phase::sendWaitSecondPulse:
      if (!ackHigh) fault("the second STROBE pulse before the client raised ACK");
      phase_ = Phase::idle;
      startNextByte();
      return;
    case Phase::receiveWaitFirstPulse:
      if (!ackLow) fault("a STROBE pulse before the client was ready to receive");
      // Takes the value last written to the data lines, so the driver must write the byte before
      // it starts the pulse.
      received_.push_back(serverData_);
      phase_ = Phase::receiveWaitSecondPulse;
      setAck(true);
      return;
    case Phase::receiveWaitSecondPulse:
      if (!ackHigh) fault("the second STROBE pulse before the client raised ACK");
      phase_ = Phase::receiveWaitFirstPulse;
      setAck(false);
      return;
  }
}

std::string toString(const SimulatedPort::Access& access) {
  // The order must match the Register enum, whose value is the index. A control write of 0x21
  // gives "control<-21".
  static const char* const kNames[] = {"status->", "data->", "data<-", "control<-", "ecr<-"};
  char text[32];
  std::snprintf(text, sizeof text, "%s%02X", kNames[static_cast<int>(access.reg)], access.value);
  return text;
}

}  // namespace oxbel
