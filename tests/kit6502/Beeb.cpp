#include "tests/kit6502/Beeb.h"

#include <algorithm>

namespace oxbel::kit {
namespace {

bool onOneMegahertzBus(uint16_t address) { return (address & 0xFFC0) == 0xFE40; }
bool isUserVia(uint16_t address) { return (address & 0xFFF0) == Beeb::kUserVia; }

}  // namespace

void Beeb::load(uint16_t address, const std::vector<uint8_t>& bytes) {
  size_t room = memory.size() - address;
  std::copy_n(bytes.begin(), std::min(room, bytes.size()), memory.begin() + address);
}

uint8_t Beeb::read(uint16_t address, uint64_t cycle) {
  if (onOneMegahertzBus(address)) {
    stretch(cycle);
    if (isUserVia(address)) return via.read(static_cast<uint8_t>(address & 0x0F), portBLines());
    return 0xFF;
  }
  return memory[address];
}

void Beeb::write(uint16_t address, uint8_t value, uint64_t cycle) {
  if (onOneMegahertzBus(address)) {
    stretch(cycle);
    if (isUserVia(address)) via.write(static_cast<uint8_t>(address & 0x0F), value);
    return;
  }
  memory[address] = value;
}

}  // namespace oxbel::kit
