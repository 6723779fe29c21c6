// The parallel cable between a PC's port and the BBC's user port, as the server's PortLink
// sees it: its data, status and control registers, wired to the user VIA of a Beeb as the
// README's table says (D0-D7 to PB0-PB7, STROBE to CB1, CB2 to ACK).
//
// The two ends run in step, deterministically: each register access of the server lets the BBC
// run for accessCycles of its 2 MHz cycles first (2 cycles: a 1 microsecond port access), so
// the BBC's cycle count measures the exchange. Lines that nobody drives read high (the pull-ups
// of both ports); while both ends drive the data lines the cable counts the BBC's cycles.
#pragma once

#include <cstdint>
#include <string>

#include "link/PortLink.h"
#include "tests/kit6502/Beeb.h"

namespace oxbel::kit {

class Cable : public PortRegisters {
 public:
  Cable(Beeb& beeb, int accessCycles);

  // Makes the server slow at random, as a process that the system puts aside: about one access
  // in every so many takes stallCycles more (a fixed sequence, so runs repeat exactly).
  void stallNowAndThen(int every, int stallCycles) {
    stallEvery_ = every;
    stallCycles_ = stallCycles;
  }
  // The BBC stops running once its program counter reaches address (the end of its program).
  void stopAt(uint16_t address) { stopAt_ = address; }
  // It also stops, for good, at the cycle given here (so that a run in which the two ends lose
  // step, each taking the other's bytes as a preamble, ends).
  void stopAtCycle(uint64_t cycle) { cycleLimit_ = cycle; }
  bool stopped() const {
    return beeb_.cpu.pc == stopAt_ || beeb_.cpu.jammed() || beeb_.cpu.cycles() >= cycleLimit_;
  }
  // Lets the BBC run on its own (the server away from the port) for this many cycles or until
  // it stops.
  void runBbc(uint64_t cycles);
  // The BBC's cycles during which both ends drove the data lines.
  uint64_t contentionCycles() const { return contention_; }

  uint8_t readStatus() override;
  uint8_t readData() override;
  void writeData(uint8_t value) override;
  void writeControl(uint8_t value) override;
  void writeEcr(uint8_t value) override;
  std::string description() const override { return "user port cable"; }

 private:
  bool pcDrives() const { return (control_ & 0x20) == 0; }
  void advance();
  void runUntil(uint64_t cycle);

  Beeb& beeb_;
  int accessCycles_;
  uint64_t pcTime_ = 0;
  uint16_t stopAt_ = 0;
  uint64_t cycleLimit_ = UINT64_MAX;
  uint8_t control_ = 0x20;
  uint8_t data_ = 0xFF;
  uint64_t contention_ = 0;
  int stallEvery_ = 0;
  int stallCycles_ = 0;
  uint32_t random_ = 12345;
};

}  // namespace oxbel::kit
