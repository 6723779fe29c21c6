#include "app/Settings.h"

namespace oxbel {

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

}  // namespace oxbel
