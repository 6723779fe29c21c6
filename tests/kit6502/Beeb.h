// A BBC Micro cut down to what the parallel cable's driver needs: 64 KB of memory, the user VIA
// at &FE60 and a 6502 at 2 MHz. Accesses to the VIAs (&FE40-&FE7F) are on the 1 MHz bus: the
// machine stretches each one to a whole 1 MHz cycle, one extra 2 MHz cycle when the access
// starts on an even cycle and two when it starts on an odd one, as the BBC's clock does.
//
// The system VIA is there only as the MOS's 100 Hz clock when the tick is on: its T1 flag (bit
// 6 of the IFR at &FE4D) is set every 20,000 cycles and pulls the IRQ line until a 1 is
// written to it.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <vector>

#include "tests/kit6502/Cpu6502.h"
#include "tests/kit6502/UserVia.h"

namespace oxbel::kit {

class Beeb : public Bus {
 public:
  static constexpr uint16_t kUserVia = 0xFE60;
  static constexpr double kClockHz = 2e6;

  Beeb() : cpu(*this) {}

  // Copies bytes into memory from address on.
  void load(uint16_t address, const std::vector<uint8_t>& bytes);
  uint16_t word(uint16_t address) const {
    return static_cast<uint16_t>(memory[address] | memory[(address + 1) & 0xFFFF] << 8);
  }

  // Starts the 100 Hz tick of the system VIA.
  void startTick() { nextTick_ = cpu.cycles() + kTickCycles; }
  // Runs one instruction (or takes an interrupt); its cycles.
  int step();

  uint8_t read(uint16_t address, uint64_t cycle) override;
  void write(uint16_t address, uint8_t value, uint64_t cycle) override;

  std::array<uint8_t, 0x10000> memory{};
  Cpu6502 cpu;
  UserVia via;
  // The port B lines' levels where the VIA does not drive them, as the far end leaves them.
  std::function<uint8_t()> portBLines = [] { return 0xFF; };

 private:
  static constexpr uint64_t kTickCycles = 20000;
  void stretch(uint64_t cycle) { cpu.addCycles((cycle & 1) != 0 ? 2 : 1); }

  uint64_t nextTick_ = UINT64_MAX;
  uint8_t systemIfr_ = 0;
};

}  // namespace oxbel::kit
