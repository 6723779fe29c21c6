#include "tests/kit6502/Cable.h"

namespace oxbel::kit {

Cable::Cable(Beeb& beeb, int accessCycles) : beeb_(beeb), accessCycles_(accessCycles) {
  beeb_.portBLines = [this] { return pcDrives() ? data_ : static_cast<uint8_t>(0xFF); };
  beeb_.via.setCb1(true);
  pcTime_ = beeb_.cpu.cycles();
}

void Cable::runUntil(uint64_t cycle) {
  while (!stopped() && beeb_.cpu.cycles() < cycle) {
    bool both = pcDrives() && beeb_.via.drivenBits() != 0;
    int cycles = beeb_.step();
    if (both) contention_ += static_cast<uint64_t>(cycles);
  }
}

void Cable::runBbc(uint64_t cycles) {
  runUntil(beeb_.cpu.cycles() + cycles);
  pcTime_ = beeb_.cpu.cycles();
}

void Cable::advance() {
  // After a stop the server's time catches up with the BBC's.
  if (pcTime_ < beeb_.cpu.cycles() && stopped()) pcTime_ = beeb_.cpu.cycles();
  pcTime_ += static_cast<uint64_t>(accessCycles_);
  if (stallEvery_ > 0) {
    random_ = random_ * 1103515245 + 12345;
    if ((random_ >> 16) % static_cast<uint32_t>(stallEvery_) == 0)
      pcTime_ += static_cast<uint64_t>(stallCycles_);
  }
  runUntil(pcTime_);
}

uint8_t Cable::readStatus() {
  advance();
  // The other status bits read as set, as on the simulated port: the driver must mask them.
  return static_cast<uint8_t>(0x87 | (beeb_.via.cb2High() ? kStatusAck : 0));
}

uint8_t Cable::readData() {
  advance();
  if (pcDrives()) return data_;
  uint8_t driven = beeb_.via.drivenBits();
  return static_cast<uint8_t>((beeb_.via.outputs() & driven) | ~driven);
}

void Cable::writeData(uint8_t value) {
  advance();
  data_ = value;
}

void Cable::writeControl(uint8_t value) {
  advance();
  control_ = value;
  // Control bit 0 set makes STROBE active, that is low.
  beeb_.via.setCb1((value & 0x01) == 0);
}

void Cable::writeEcr(uint8_t /*value*/) { advance(); }

}  // namespace oxbel::kit
