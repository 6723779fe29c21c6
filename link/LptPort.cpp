// Direct port input/output on the parallel port's registers (x86 Linux).
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "link/PortLink.h"

#if defined(__x86_64__) || defined(__i386__)
#include <sys/io.h>
#endif

namespace oxbel {

#if defined(__x86_64__) || defined(__i386__)

namespace {

class LptPort : public PortRegisters {
 public:
  LptPort(int32_t base, const LinkPortRegisters& ports) : base_(base), ports_(ports) {}

  uint8_t readStatus() override { return inb(ports_.status); }
  uint8_t readData() override { return inb(ports_.data); }
  void writeData(uint8_t value) override { outb(value, ports_.data); }
  void writeControl(uint8_t value) override { outb(value, ports_.control); }
  void writeEcr(uint8_t value) override { outb(value, ports_.extendedControl); }
  std::string description() const override {
    char text[32];
    std::snprintf(text, sizeof text, "lpt:0x%03X", static_cast<unsigned>(base_));
    return text;
  }

 private:
  int32_t base_;
  LinkPortRegisters ports_;
};

}  // namespace

std::unique_ptr<PortRegisters> openLptPort(int32_t base, std::string& error) {
  // ioperm reaches every port below 65536, so the three registers at the base and the three at
  // base + 0x400 (where the extended control register sits, at base + 0x402) are enough, and
  // iopl is not needed.
  int failure = 0;
  if (base < 0 || base > 0xFFFF - 0x402) {
    failure = EINVAL;
  } else if (ioperm(static_cast<unsigned long>(base), 3, 1) != 0 ||
             ioperm(static_cast<unsigned long>(base) + 0x400, 3, 1) != 0) {
    failure = errno;
  }
  if (failure != 0) {
    char port[16];
    std::snprintf(port, sizeof port, "0x%03X", static_cast<unsigned>(base));
    std::string text =
        std::string("cannot reach the parallel port at ") + port + ": " + std::strerror(failure);
    if (failure == EPERM || failure == EACCES)
      text +=
          "; direct port access needs root or CAP_SYS_RAWIO, and LinkDevice "
          "ppdev:/dev/parport0 works without";
    else
      text += "; LinkDevice ppdev:/dev/parport0 reaches the port through the kernel instead";
    error = text;
    return nullptr;
  }
  return std::make_unique<LptPort>(base, portRegistersOf(base));
}

#else

std::unique_ptr<PortRegisters> openLptPort(int32_t, std::string& error) {
  error =
      "direct port access is not available on this machine; use LinkDevice "
      "ppdev:/dev/parport0";
  return nullptr;
}

#endif

}  // namespace oxbel
