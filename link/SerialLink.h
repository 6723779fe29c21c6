// A byte-stream link over a serial line ("serial:/dev/ttyUSB0:115200"): for USB serial bridges
// on the client's user port, for the BBC's RS423 port ("serial:/dev/ttyUSB0:19200:rtscts"), and
// for emulators that offer a pseudo-terminal. Frames travel as on a TCP link, on a raw 8N1 line
// without modem control, with RTS/CTS flow control when asked for.
#pragma once

#include <chrono>
#include <memory>
#include <string>

#include "link/FdWaiter.h"
#include "link/LinkDevice.h"
#include "link/LinkSettings.h"
#include "link/StreamLink.h"

namespace oxbel {

struct SerialDevice {
  std::string path;
  int baud = kDefaultSerialBaud;
  bool rtscts = false;
};

// Opens path as a raw 8N1 line at baud (CLOCAL and CREAD set; software flow control and the
// second stop bit off; hardware flow control on RTS and CTS when rtscts, off otherwise), reads
// the settings back, and discards whatever either direction held. Returns a non-blocking,
// close-on-exec descriptor, or -1 with the reason in error; the reason names the device.
int openSerialLine(const std::string& path, int baud, bool rtscts, std::string& error);

class SerialStream : public ByteStream {
 public:
  // Opens the device; on failure error holds the reason and the stream is not usable.
  SerialStream(const SerialDevice& device, int timeoutSeconds, std::string& error);
  ~SerialStream() override;

  size_t readSome(uint8_t* buffer, size_t n) override;
  void writeAll(const uint8_t* data, size_t n) override;
  size_t readIdle(uint8_t* buffer, size_t n) override;
  void drop() override;
  std::string description() const override { return description_; }

 private:
  // The line has hung up (the other end of a pseudo-terminal closed, a USB bridge was pulled):
  // the descriptor would report that for ever, so it is closed, and idle waits try to open the
  // device afresh from time to time.
  void hangUp();
  void tryReopen();

  SerialDevice device_;
  FdWaiter waiter_;
  int fd_ = -1;
  std::chrono::steady_clock::time_point nextReopen_;
  std::string description_;
};

class SerialLink : public StreamLink {
 public:
  explicit SerialLink(std::unique_ptr<SerialStream> stream)
      : StreamLink(*stream), stream_(std::move(stream)) {}

 private:
  std::unique_ptr<SerialStream> stream_;
};

// Opens the link of a "serial:PATH[:BAUD][:rtscts]" link device. Null when the device cannot be
// opened or configured, with error naming it and the reason.
std::unique_ptr<Link> openSerialLink(const LinkSettings& settings, std::string& error);

}  // namespace oxbel
