/*
 * Sends each CPU access either to the flat memory array or to the 1 MHz bus, whose stretch is
 * added to the CPU's clock while the instruction is still running. Each step first settles the IRQ
 * line from the clock tick and the user VIA, then runs the CPU.
 */
#include "tests/kit6502/Beeb.h"

#include <algorithm>

namespace oxbel::kit {
namespace {

bool onOneMegahertzBus(uint16_t address) { return (address & 0xFFC0) == 0xFE40; }
bool isUserVia(uint16_t address) { return (address & 0xFFF0) == Beeb::kUserVia; }
constexpr uint16_t kSystemIfr = 0xFE4D;
constexpr uint8_t kTimer1 = 0x40;

}  // namespace

void Beeb::load(uint16_t address, const std::vector<uint8_t>& bytes) {
  // Bytes past the top of memory are dropped, not wrapped round to address 0.
  size_t room = memory.size() - address;
  std::copy_n(bytes.begin(), std::min(room, bytes.size()), memory.begin() + address);
}

int Beeb::step() {
  if (cpu.cycles() >= nextTick_) {
    systemIfr_ |= kTimer1;
    // Counted from the tick that was due, not from now, so an instruction's overshoot does not add
    // up.
    nextTick_ += kTickCycles;
  }
  cpu.irq = (systemIfr_ & kTimer1) != 0 || via.irq();
  return cpu.step();
}

uint8_t Beeb::read(uint16_t address, uint64_t cycle) {
  if (onOneMegahertzBus(address)) {
    stretch(cycle);
    if (isUserVia(address)) return via.read(static_cast<uint8_t>(address & 0x0F), portBLines());
    if (address == kSystemIfr) return systemIfr_ != 0 ? (systemIfr_ | 0x80) : 0;
    return 0xFF;
  }
  return memory[address];
}

void Beeb::write(uint16_t address, uint8_t value, uint64_t cycle) {
  if (onOneMegahertzBus(address)) {
    stretch(cycle);
    if (isUserVia(address)) via.write(static_cast<uint8_t>(address & 0x0F), value);
    if (address == kSystemIfr) systemIfr_ &= static_cast<uint8_t>(~value);
    return;
  }
  memory[address] = value;
}

}  // namespace oxbel::kit
