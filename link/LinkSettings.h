// What opening a link needs to know, and what stops a wait inside it early.
#pragma once

#include <cstdint>
#include <string>

namespace oxbel {

struct LinkSettings {
  // How the link is reached: "lpt", "tcp:HOST:PORT", "ppdev:/dev/parportN",
  // "serial:/dev/ttyXXX[:BAUD][:rtscts]" (see link/LinkDevice.h).
  std::string linkDevice = "lpt";
  // The I/O base address of the parallel port that "lpt" drives.
  int32_t linkPortBase = 0x378;
  // Seconds without progress inside a frame after which a request is abandoned.
  int32_t linkTimeout = 5;
};

// I/O port addresses of the parallel port, derived from linkPortBase.
struct LinkPortRegisters {
  uint16_t data = 0;
  uint16_t status = 0;
  uint16_t control = 0;
  uint16_t extendedControl = 0;
};

LinkPortRegisters portRegistersOf(int32_t base);

// What ends the link's waits early: a key press or a termination signal, as the program's
// console sees them. The links ask it during long waits and throw LinkStop when it says stop.
class StopSource {
 public:
  virtual ~StopSource() = default;
  // True when the program is to stop; asking leaves the cause in place.
  virtual bool stopRequested() = 0;
  // Descriptors that become readable when stopRequested may have turned true, or -1. Waits
  // that block in poll() include them, so that a key or a signal is noticed at once.
  virtual int signalFd() = 0;
  virtual int keyboardFd() = 0;
};

// The stop source that every link asks. Until one is set, nothing stops a wait.
void setLinkStopSource(StopSource* source);
StopSource& linkStopSource();

}  // namespace oxbel
