#include "link/PpdevPort.h"

#include <fcntl.h>
#include <linux/parport.h>
#include <linux/ppdev.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "link/PortLink.h"

namespace oxbel {

PpdevControl ppdevControlFor(uint8_t value, bool linesAreInputs) {
  bool inputs = (value & 0x20) != 0;
  return {inputs != linesAreInputs, inputs, static_cast<uint8_t>(value & 0x01)};
}

namespace {

// The device stays in the kernel's default compatibility mode: PPSETMODE changes no hardware,
// and any other mode makes the kernel negotiate on the wire when the device is closed, which
// the client would see as stray signals. The kernel writes the extended control register
// itself (at probe and at every claim), so this back end never does.
class PpdevPort : public PortRegisters {
 public:
  PpdevPort(int fd, std::string path) : fd_(fd), path_(std::move(path)) {}
  ~PpdevPort() override {
    ioctl(fd_, PPRELEASE);
    close(fd_);
  }

  uint8_t readStatus() override {
    // A failed read shows ACK high: an idle client, so a wait inside a frame runs into its
    // time-out instead of acting on a made-up level.
    unsigned char value = 0xFF;
    ioctl(fd_, PPRSTATUS, &value);
    return value;
  }
  uint8_t readData() override {
    unsigned char value = 0xFF;
    ioctl(fd_, PPRDATA, &value);
    return value;
  }
  void writeData(uint8_t value) override {
    unsigned char byte = value;
    ioctl(fd_, PPWDATA, &byte);
  }
  void writeControl(uint8_t value) override {
    PpdevControl c = ppdevControlFor(value, linesAreInputs_);
    if (c.changeDirection) setDirection(c.inputs);
    unsigned char byte = c.control;
    ioctl(fd_, PPWCONTROL, &byte);
  }
  void writeEcr(uint8_t) override {}
  std::string description() const override { return "ppdev:" + path_; }

  bool setDirection(bool inputs) {
    int reverse = inputs ? 1 : 0;
    if (ioctl(fd_, PPDATADIR, &reverse) != 0) return false;
    linesAreInputs_ = inputs;
    return true;
  }

 private:
  int fd_;
  std::string path_;
  bool linesAreInputs_ = false;
};

}  // namespace

std::unique_ptr<PortRegisters> openPpdevPort(const std::string& path, std::string& error) {
  int fd = open(path.c_str(), O_RDWR | O_CLOEXEC);
  if (fd < 0) {
    int failure = errno;
    error = "cannot open " + path + ": " + std::strerror(failure);
    if (failure == EACCES || failure == EPERM) error += " (the user needs to be in group lp)";
    return nullptr;
  }
  auto fail = [&](const std::string& text) {
    close(fd);
    error = text;
    return nullptr;
  };
  // The port's abilities can be read before it is claimed, so a port that cannot tri-state
  // its data lines is refused before anything on the wire changes.
  unsigned int modes = 0;
  if (ioctl(fd, PPGETMODES, &modes) != 0)
    return fail("cannot read the abilities of " + path + ": " + std::strerror(errno));
  if ((modes & PARPORT_MODE_TRISTATE) == 0)
    return fail("the parallel port " + path +
                " cannot switch its data lines to inputs, which the link needs");
  if (ioctl(fd, PPEXCL) != 0)
    return fail("cannot get " + path + " for exclusive use: " + std::strerror(errno));
  if (ioctl(fd, PPCLAIM) != 0) {
    return fail("cannot claim " + path + ": " + std::strerror(errno) +
                "; another driver, usually lp, holds the port");
  }
  auto port = std::make_unique<PpdevPort>(fd, path);
  // The claim leaves the data lines as outputs; the idle link has them as inputs.
  if (!port->setDirection(true)) {
    error = "cannot switch the data lines of " + path + " to inputs: " + std::strerror(errno);
    return nullptr;
  }
  return port;
}

}  // namespace oxbel
