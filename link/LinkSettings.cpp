#include "link/LinkSettings.h"

namespace oxbel {
namespace {

class NeverStop : public StopSource {
 public:
  bool stopRequested() override { return false; }
  int signalFd() override { return -1; }
  int keyboardFd() override { return -1; }
};

NeverStop neverStop;
StopSource* currentStopSource = &neverStop;

}  // namespace

LinkPortRegisters portRegistersOf(int32_t base) {
  // The extended control register of an ECP port sits in the second register block, 0x400
  // above the base.
  LinkPortRegisters registers;
  registers.data = static_cast<uint16_t>(base);
  registers.status = static_cast<uint16_t>(base + 1);
  registers.control = static_cast<uint16_t>(base + 2);
  registers.extendedControl = static_cast<uint16_t>(base + 0x402);
  return registers;
}

void setLinkStopSource(StopSource* source) {
  currentStopSource = source != nullptr ? source : &neverStop;
}

StopSource& linkStopSource() { return *currentStopSource; }

}  // namespace oxbel
