// An NMOS 6502 of the test kit: every documented instruction and addressing mode, decimal mode
// as the NMOS part computes it, and the cycle count of each instruction with its page-crossing
// and branch penalties. It runs one instruction at a time against a bus; the bus may add cycles
// to an access (the BBC's 1 MHz devices stretch the clock) through addCycles.
//
// Undocumented opcodes stop the processor (jammed() turns true), so that a program that strays
// into data is caught at once instead of running on.
#pragma once

#include <cstdint>

namespace oxbel::kit {

class Bus {
 public:
  virtual ~Bus() = default;
  // cycle: the processor's cycle count at the start of the bus cycle of this access.
  virtual uint8_t read(uint16_t address, uint64_t cycle) = 0;
  virtual void write(uint16_t address, uint8_t value, uint64_t cycle) = 0;
};

class Cpu6502 {
 public:
  // The processor status bits.
  static constexpr uint8_t kCarry = 0x01;
  static constexpr uint8_t kZero = 0x02;
  static constexpr uint8_t kInterrupt = 0x04;
  static constexpr uint8_t kDecimal = 0x08;
  static constexpr uint8_t kBreak = 0x10;
  static constexpr uint8_t kUnused = 0x20;
  static constexpr uint8_t kOverflow = 0x40;
  static constexpr uint8_t kNegative = 0x80;

  explicit Cpu6502(Bus& bus) : bus_(bus) {}

  // Loads the program counter from the reset vector at &FFFC, sets I, and takes 7 cycles.
  void reset();
  // Runs one instruction and returns the cycles it took, stretches included. A jammed
  // processor takes no more instructions and returns 0.
  int step();
  // The cycles of the instruction step() last ran, before any stretch (for timing tables).
  int lastBaseCycles() const { return base_; }

  // Called by the bus during an access: the access took this many more cycles.
  void addCycles(int extra) { cycles_ += static_cast<uint64_t>(extra); }

  uint64_t cycles() const { return cycles_; }
  bool jammed() const { return jammed_; }

  // The IRQ line, low (true) while a device asks for an interrupt: taken before the next
  // instruction when I is clear (7 cycles, through the vector at &FFFE).
  bool irq = false;

  uint16_t pc = 0;
  uint8_t a = 0;
  uint8_t x = 0;
  uint8_t y = 0;
  uint8_t s = 0xFD;
  uint8_t p = kUnused | kInterrupt;

 private:
  uint8_t read(uint16_t address);
  void write(uint16_t address, uint8_t value);
  uint8_t fetch() { return read(pc++); }
  uint16_t fetchWord();
  uint16_t readWordZeroPage(uint8_t address);
  void push(uint8_t value) { write(static_cast<uint16_t>(0x100 | s--), value); }
  uint8_t pull() { return read(static_cast<uint16_t>(0x100 | ++s)); }

  // Effective addresses; the read forms add a cycle when indexing crosses a page.
  uint16_t zeroPage(uint8_t index);
  uint16_t absolute(uint8_t index, bool readPenalty);
  uint16_t indirectX();
  uint16_t indirectY(bool readPenalty);

  void setNZ(uint8_t value);
  void flag(uint8_t bit, bool on) { p = on ? (p | bit) : (p & ~bit); }
  void adc(uint8_t value);
  void sbc(uint8_t value);
  void compare(uint8_t reg, uint8_t value);
  void branch(bool taken);
  uint8_t rmw(uint8_t op, uint8_t value);

  Bus& bus_;
  uint64_t cycles_ = 0;
  // Cycles into the current instruction before its next bus access.
  int offset_ = 0;
  int base_ = 0;
  bool jammed_ = false;
};

}  // namespace oxbel::kit
