/*
 * Runs an NMOS 6502 one instruction or interrupt at a time and counts its 2 MHz cycles. During an
 * instruction cycles_ keeps the start time plus what the bus adds for stretching, offset_ numbers
 * the cycles used so far so that each access carries its own time, and base_ gathers the table's
 * count and the penalties. step() joins them at the end, so nothing else may add base_ to cycles_
 * earlier. The addressing helpers fetch operands as they go, so each must be called once per
 * instruction and in bus order.
 */
#include "tests/kit6502/Cpu6502.h"

namespace oxbel::kit {
namespace {

// Cycles of each opcode without penalties; 0 marks an undocumented opcode.
constexpr uint8_t kCycles[256] = {
    7, 6, 0, 0, 0, 3, 5, 0, 3, 2, 2, 0, 0, 4, 6, 0,  // 00
    2, 5, 0, 0, 0, 4, 6, 0, 2, 4, 0, 0, 0, 4, 7, 0,  // 10
    6, 6, 0, 0, 3, 3, 5, 0, 4, 2, 2, 0, 4, 4, 6, 0,  // 20
    2, 5, 0, 0, 0, 4, 6, 0, 2, 4, 0, 0, 0, 4, 7, 0,  // 30
    6, 6, 0, 0, 0, 3, 5, 0, 3, 2, 2, 0, 3, 4, 6, 0,  // 40
    2, 5, 0, 0, 0, 4, 6, 0, 2, 4, 0, 0, 0, 4, 7, 0,  // 50
    6, 6, 0, 0, 0, 3, 5, 0, 4, 2, 2, 0, 5, 4, 6, 0,  // 60
    2, 5, 0, 0, 0, 4, 6, 0, 2, 4, 0, 0, 0, 4, 7, 0,  // 70
    0, 6, 0, 0, 3, 3, 3, 0, 2, 0, 2, 0, 4, 4, 4, 0,  // 80
    2, 6, 0, 0, 4, 4, 4, 0, 2, 5, 2, 0, 0, 5, 0, 0,  // 90
    2, 6, 2, 0, 3, 3, 3, 0, 2, 2, 2, 0, 4, 4, 4, 0,  // A0
    2, 5, 0, 0, 4, 4, 4, 0, 2, 4, 2, 0, 4, 4, 4, 0,  // B0
    2, 6, 0, 0, 3, 3, 5, 0, 2, 2, 2, 0, 4, 4, 6, 0,  // C0
    2, 5, 0, 0, 0, 4, 6, 0, 2, 4, 0, 0, 0, 4, 7, 0,  // D0
    2, 6, 0, 0, 3, 3, 5, 0, 2, 2, 2, 0, 4, 4, 6, 0,  // E0
    2, 5, 0, 0, 0, 4, 6, 0, 2, 4, 0, 0, 0, 4, 7, 0,  // F0
};

}  // namespace

uint8_t Cpu6502::read(uint16_t address) {
  // The bus may move cycles_ on during the access, so later accesses of the same instruction are
  // stamped after the stretch. Their parity decides how far Beeb stretches them.
  uint64_t cycle = cycles_ + static_cast<uint64_t>(offset_++);
  return bus_.read(address, cycle);
}

void Cpu6502::write(uint16_t address, uint8_t value) {
  uint64_t cycle = cycles_ + static_cast<uint64_t>(offset_++);
  bus_.write(address, value, cycle);
}

uint16_t Cpu6502::fetchWord() {
  // The low byte has a statement of its own because C++ sets no order for the two sides of |, and
  // both fetches move pc.
  uint16_t low = fetch();
  return static_cast<uint16_t>(low | fetch() << 8);
}

uint16_t Cpu6502::readWordZeroPage(uint8_t address) {
  uint16_t low = read(address);
  // The pointer's high byte stays in page zero: for address 0xFF it comes from 0x00, not 0x0100.
  return static_cast<uint16_t>(low | read(static_cast<uint8_t>(address + 1)) << 8);
}

void Cpu6502::reset() {
  jammed_ = false;
  p |= kInterrupt | kUnused;
  // A reset goes through the motions of three pushes without writing, so s drops by 3 while the
  // stack's bytes stay as they were.
  s = static_cast<uint8_t>(s - 3);
  offset_ = 0;
  uint16_t low = read(0xFFFC);
  pc = static_cast<uint16_t>(low | read(0xFFFD) << 8);
  // Added to cycles_, not assigned from the start, so a stretch met while reading the vector is
  // kept.
  cycles_ += 7;
  offset_ = 0;
}

// The sum is cut to 8 bits, so an indexed access never leaves page zero: 0xF0 + 0x20 gives 0x10.
uint16_t Cpu6502::zeroPage(uint8_t index) { return static_cast<uint8_t>(fetch() + index); }

// readPenalty is true for plain reads and false for stores and read-modify-writes. A base of
// 0x12F0 with index 0x20 gives 0x1310, which counts as crossed.
uint16_t Cpu6502::absolute(uint8_t index, bool readPenalty) {
  uint16_t base = fetchWord();
  auto address = static_cast<uint16_t>(base + index);
  bool crossed = (base & 0xFF00) != (address & 0xFF00);
  // A read that crosses a page takes one more cycle; a write or a read-modify-write always
  // takes it (its cycle count in the table includes it).
  if (crossed && readPenalty) ++base_;
  // The extra cycle comes before the access itself, so offset_ moves on even where base_ already
  // includes it; otherwise the access would be stamped with the wrong parity.
  if (crossed || !readPenalty) ++offset_;
  return address;
}

uint16_t Cpu6502::indirectX() {
  // The index moves the place the pointer is read from, wrapping in page zero: operand 0xFE with x
  // = 4 reads it from 0x02 and 0x03.
  auto pointer = static_cast<uint8_t>(fetch() + x);
  ++offset_;
  return readWordZeroPage(pointer);
}

uint16_t Cpu6502::indirectY(bool readPenalty) {
  uint16_t base = readWordZeroPage(fetch());
  // Here the index is added after the pointer is read, over all 16 bits, so unlike indirectX this
  // mode can cross a page.
  auto address = static_cast<uint16_t>(base + y);
  bool crossed = (base & 0xFF00) != (address & 0xFF00);
  if (crossed && readPenalty) ++base_;
  if (crossed || !readPenalty) ++offset_;
  return address;
}

void Cpu6502::setNZ(uint8_t value) {
  flag(kZero, value == 0);
  flag(kNegative, (value & 0x80) != 0);
}

void Cpu6502::adc(uint8_t value) {
  unsigned carry = p & kCarry;
  unsigned binary = a + value + carry;
  if ((p & kDecimal) == 0) {
    // Overflow means that both inputs differ in sign from the sum: 0x50 + 0x50 = 0xA0 sets V and
    // leaves carry clear.
    flag(kOverflow, ((a ^ binary) & (value ^ binary) & 0x80) != 0);
    flag(kCarry, binary > 0xFF);
    a = static_cast<uint8_t>(binary);
    setNZ(a);
    return;
  }
  // NMOS decimal mode: Z from the binary sum; N and V from the sum after the low digit's
  // adjustment; C from the high digit's adjustment.
  unsigned low = (a & 0x0F) + (value & 0x0F) + carry;
  unsigned high = (a & 0xF0) + (value & 0xF0);
  if (low > 0x09) {
    low += 0x06;
    high += 0x10;
  }
  flag(kZero, (binary & 0xFF) == 0);
  flag(kNegative, (high & 0x80) != 0);
  flag(kOverflow, ((a ^ high) & (value ^ high) & 0x80) != 0 && ((a ^ value) & 0x80) == 0);
  // This must follow the N and V tests, which use the unadjusted high digit. For 0x58 + 0x46 the
  // low digits make 14, adjusted to 0x14, and high becomes 0xA0; N and V are set from that, then
  // 0x60 makes it 0x100, giving carry and a = 0x04.
  if (high > 0x90) high += 0x60;
  flag(kCarry, high > 0xFF);
  a = static_cast<uint8_t>((high & 0xF0) | (low & 0x0F));
}

void Cpu6502::sbc(uint8_t value) {
  unsigned borrow = (p & kCarry) ? 0 : 1;
  // A result below zero wraps to a huge unsigned number, so carry, the inverse of borrow, is set
  // only when the result stays under 0x100.
  unsigned binary = a - value - borrow;
  flag(kOverflow, ((a ^ value) & (a ^ binary) & 0x80) != 0);
  flag(kCarry, binary < 0x100);
  setNZ(static_cast<uint8_t>(binary));
  if ((p & kDecimal) == 0) {
    a = static_cast<uint8_t>(binary);
    return;
  }
  // NMOS decimal mode: every flag as in binary; each digit corrected on its borrow.
  int low = (a & 0x0F) - (value & 0x0F) - static_cast<int>(borrow);
  // With carry set, 0x42 - 0x13 gives low = -1, corrected to -7, whose low four bits are 9; high
  // goes from 0x30 to 0x20, so a = 0x29.
  int high = (a & 0xF0) - (value & 0xF0);
  if (low < 0) {
    low -= 0x06;
    high -= 0x10;
  }
  if (high < 0) high -= 0x60;
  a = static_cast<uint8_t>((high & 0xF0) | (low & 0x0F));
}

// Works as a subtraction without borrow in or decimal mode. Carry means reg >= value as unsigned
// numbers, and V is left alone.
void Cpu6502::compare(uint8_t reg, uint8_t value) {
  flag(kCarry, reg >= value);
  setNZ(static_cast<uint8_t>(reg - value));
}

void Cpu6502::branch(bool taken) {
  // The offset is fetched even when the branch is not taken, so that pc moves past it.
  auto offset = static_cast<int8_t>(fetch());
  if (!taken) return;
  auto target = static_cast<uint16_t>(pc + offset);
  // The page is compared with that of the next instruction, not of the branch: from pc = 0x10FE an
  // offset of 4 reaches 0x1102 and costs two extra cycles instead of one.
  base_ += ((target & 0xFF00) != (pc & 0xFF00)) ? 2 : 1;
  pc = target;
}

// The shifts and steps of the read-modify-write group, by the opcode's high bits.
uint8_t Cpu6502::rmw(uint8_t op, uint8_t value) {
  uint8_t result = value;
  switch (op >> 5) {
    case 0:  // ASL
      flag(kCarry, (value & 0x80) != 0);
      result = static_cast<uint8_t>(value << 1);
      break;
    case 1:  // ROL
      // The result is made before the flag changes, because the old carry shifts in: 0x80 with
      // carry set becomes 0x01, and carry is set again from the old bit 7. ROR keeps the same
      // order.
      result = static_cast<uint8_t>(value << 1 | (p & kCarry));
      flag(kCarry, (value & 0x80) != 0);
      break;
    case 2:  // LSR
      flag(kCarry, (value & 0x01) != 0);
      result = static_cast<uint8_t>(value >> 1);
      break;
    case 3:  // ROR
      result = static_cast<uint8_t>(value >> 1 | (p & kCarry) << 7);
      flag(kCarry, (value & 0x01) != 0);
      break;
    case 6:  // DEC
      result = static_cast<uint8_t>(value - 1);
      break;
    case 7:  // INC
      result = static_cast<uint8_t>(value + 1);
      break;
    default:
      break;
  }
  setNZ(result);
  return result;
}

// Returns the cycles used, stretches included, or 0 once jammed; a caller looping on the cycle
// count must check for the jam, as only reset() clears it here.
int Cpu6502::step() {
  if (jammed_) return 0;
  uint64_t start = cycles_;
  offset_ = 0;
  if (irq && (p & kInterrupt) == 0) {
    push(static_cast<uint8_t>(pc >> 8));
    push(static_cast<uint8_t>(pc));
    push(static_cast<uint8_t>((p & ~kBreak) | kUnused));
    flag(kInterrupt, true);
    uint16_t low = read(0xFFFE);
    pc = static_cast<uint16_t>(low | read(0xFFFF) << 8);
    base_ = 7;
    int stretch = static_cast<int>(cycles_ - start);
    cycles_ = start + static_cast<uint64_t>(base_ + stretch);
    return base_ + stretch;
  }
  uint16_t at = pc;
  uint8_t op = fetch();
  base_ = kCycles[op];
  if (base_ == 0) {
    jammed_ = true;
    // pc goes back to the opcode that jammed, so a caller can see where the program stopped.
    pc = at;
    return 0;
  }
  // Bits 2 to 4 choose the addressing mode and bits 5 to 7 the operation. For 0xBD the mode is 7,
  // absolute with x, and the operation is 5, a load.
  uint8_t mode = (op >> 2) & 0x07;
  uint16_t address = 0;

  // The regular groups first: ORA AND EOR ADC STA LDA CMP SBC (group 1), and the shifts,
  // steps, LDX and STX (group 2).
  auto operand1 = [&](bool store) -> uint16_t {
    switch (mode) {
      case 0:
        return indirectX();
      case 1:
        return zeroPage(0);
      case 3:
        return fetchWord();
      case 4:
        return indirectY(!store);
      case 5:
        return zeroPage(x);
      case 6:
        return absolute(y, !store);
      default:
        return absolute(x, !store);
    }
  };

  switch (op) {
    // ---- group 1 ----------------------------------------------------------------------
    case 0x09:
    case 0x05:
    case 0x15:
    case 0x0D:
    case 0x1D:
    case 0x19:
    case 0x01:
    case 0x11:
    case 0x29:
    case 0x25:
    case 0x35:
    case 0x2D:
    case 0x3D:
    case 0x39:
    case 0x21:
    case 0x31:
    case 0x49:
    case 0x45:
    case 0x55:
    case 0x4D:
    case 0x5D:
    case 0x59:
    case 0x41:
    case 0x51:
    case 0x69:
    case 0x65:
    case 0x75:
    case 0x6D:
    case 0x7D:
    case 0x79:
    case 0x61:
    case 0x71:
    case 0xA9:
    case 0xA5:
    case 0xB5:
    case 0xAD:
    case 0xBD:
    case 0xB9:
    case 0xA1:
    case 0xB1:
    case 0xC9:
    case 0xC5:
    case 0xD5:
    case 0xCD:
    case 0xDD:
    case 0xD9:
    case 0xC1:
    case 0xD1:
    case 0xE9:
    case 0xE5:
    case 0xF5:
    case 0xED:
    case 0xFD:
    case 0xF9:
    case 0xE1:
    case 0xF1: {
      // Immediate mode is handled here because operand1 has no case for it and would take mode 2
      // as absolute with x.
      uint8_t value = mode == 2 ? fetch() : read(operand1(false));
      switch (op >> 5) {
        case 0:
          a |= value;
          setNZ(a);
          break;
        case 1:
          a &= value;
          setNZ(a);
          break;
        case 2:
          a ^= value;
          setNZ(a);
          break;
        case 3:
          adc(value);
          break;
        case 5:
          a = value;
          setNZ(a);
          break;
        case 6:
          compare(a, value);
          break;
        default:
          sbc(value);
          break;
      }
      break;
    }
    case 0x85:
    case 0x95:
    case 0x8D:
    case 0x9D:
    case 0x99:
    case 0x81:
    case 0x91:
      // operand1(true) turns the page penalty off, since the table's count for a store already
      // holds that cycle. Stores change no flags.
      write(operand1(true), a);
      break;

    // ---- shifts and steps ---------------------------------------------------------------
    case 0x0A:
    case 0x2A:
    case 0x4A:
    case 0x6A:
      a = rmw(op, a);
      break;
    case 0x06:
    case 0x16:
    case 0x0E:
    case 0x1E:
    case 0x26:
    case 0x36:
    case 0x2E:
    case 0x3E:
    case 0x46:
    case 0x56:
    case 0x4E:
    case 0x5E:
    case 0x66:
    case 0x76:
    case 0x6E:
    case 0x7E:
    case 0xC6:
    case 0xD6:
    case 0xCE:
    case 0xDE:
    case 0xE6:
    case 0xF6:
    case 0xEE:
    case 0xFE: {
      address = mode == 1   ? zeroPage(0)
                : mode == 3 ? fetchWord()
                : mode == 5 ? zeroPage(x)
                            : absolute(x, false);
      uint8_t value = read(address);
      // The NMOS part writes the unchanged value back before the result.
      write(address, value);
      // Both writes go out on the bus, so a VIA register sees two writes and each is stretched.
      write(address, rmw(op, value));
      break;
    }

    // ---- loads and stores of X and Y ----------------------------------------------------
    case 0xA2:
      x = fetch();
      setNZ(x);
      break;
    case 0xA6:
      x = read(zeroPage(0));
      setNZ(x);
      break;
    case 0xB6:
      // LDX and STX index page zero with y, as x is the register being loaded or stored.
      x = read(zeroPage(y));
      setNZ(x);
      break;
    case 0xAE:
      x = read(fetchWord());
      setNZ(x);
      break;
    case 0xBE:
      x = read(absolute(y, true));
      setNZ(x);
      break;
    case 0xA0:
      y = fetch();
      setNZ(y);
      break;
    case 0xA4:
      y = read(zeroPage(0));
      setNZ(y);
      break;
    case 0xB4:
      y = read(zeroPage(x));
      setNZ(y);
      break;
    case 0xAC:
      y = read(fetchWord());
      setNZ(y);
      break;
    case 0xBC:
      y = read(absolute(x, true));
      setNZ(y);
      break;
    case 0x86:
      write(zeroPage(0), x);
      break;
    case 0x96:
      write(zeroPage(y), x);
      break;
    case 0x8E:
      write(fetchWord(), x);
      break;
    case 0x84:
      write(zeroPage(0), y);
      break;
    case 0x94:
      write(zeroPage(x), y);
      break;
    case 0x8C:
      write(fetchWord(), y);
      break;

    // ---- compares and BIT -----------------------------------------------------------------
    case 0xE0:
      compare(x, fetch());
      break;
    case 0xE4:
      compare(x, read(zeroPage(0)));
      break;
    case 0xEC:
      compare(x, read(fetchWord()));
      break;
    case 0xC0:
      compare(y, fetch());
      break;
    case 0xC4:
      compare(y, read(zeroPage(0)));
      break;
    case 0xCC:
      compare(y, read(fetchWord()));
      break;
    case 0x24:
    case 0x2C: {
      uint8_t value = read(op == 0x24 ? zeroPage(0) : fetchWord());
      // Only Z depends on a; N and V are copied from bits 7 and 6 of the operand, so a program can
      // test a VIA's flag register without changing a.
      flag(kZero, (a & value) == 0);
      flag(kNegative, (value & 0x80) != 0);
      flag(kOverflow, (value & 0x40) != 0);
      break;
    }

    // ---- register steps and transfers -----------------------------------------------------
    case 0xE8:
      setNZ(++x);
      break;
    case 0xCA:
      setNZ(--x);
      break;
    case 0xC8:
      setNZ(++y);
      break;
    case 0x88:
      setNZ(--y);
      break;
    case 0xAA:
      x = a;
      setNZ(x);
      break;
    case 0x8A:
      a = x;
      setNZ(a);
      break;
    case 0xA8:
      y = a;
      setNZ(y);
      break;
    case 0x98:
      a = y;
      setNZ(a);
      break;
    case 0xBA:
      x = s;
      setNZ(x);
      break;
    case 0x9A:
      // Unlike the other transfers, this one sets no flags.
      s = x;
      break;
    case 0xEA:
      break;

    // ---- flags ----------------------------------------------------------------------------
    case 0x18:
      flag(kCarry, false);
      break;
    case 0x38:
      flag(kCarry, true);
      break;
    case 0x58:
      flag(kInterrupt, false);
      break;
    case 0x78:
      flag(kInterrupt, true);
      break;
    case 0xB8:
      flag(kOverflow, false);
      break;
    case 0xD8:
      flag(kDecimal, false);
      break;
    case 0xF8:
      flag(kDecimal, true);
      break;

    // ---- stack ----------------------------------------------------------------------------
    case 0x48:
      push(a);
      break;
    case 0x08:
      push(p | kBreak | kUnused);
      break;
    case 0x68:
      a = pull();
      setNZ(a);
      break;
    case 0x28:
      // Break exists only as a mark in a pushed byte, so it is dropped on the way back into p.
      p = static_cast<uint8_t>((pull() & ~kBreak) | kUnused);
      break;

    // ---- branches -------------------------------------------------------------------------
    case 0x10:
      branch((p & kNegative) == 0);
      break;
    case 0x30:
      branch((p & kNegative) != 0);
      break;
    case 0x50:
      branch((p & kOverflow) == 0);
      break;
    case 0x70:
      branch((p & kOverflow) != 0);
      break;
    case 0x90:
      branch((p & kCarry) == 0);
      break;
    case 0xB0:
      branch((p & kCarry) != 0);
      break;
    case 0xD0:
      branch((p & kZero) == 0);
      break;
    case 0xF0:
      branch((p & kZero) != 0);
      break;

    // ---- jumps, calls and returns ---------------------------------------------------------
    case 0x4C:
      pc = fetchWord();
      break;
    case 0x6C: {
      uint16_t pointer = fetchWord();
      uint16_t low = read(pointer);
      // The NMOS part does not carry into the pointer's high byte.
      auto next = static_cast<uint16_t>((pointer & 0xFF00) | ((pointer + 1) & 0x00FF));
      // A pointer at 0x12FF takes its low byte from there and its high byte from 0x1200.
      pc = static_cast<uint16_t>(low | read(next) << 8);
      break;
    }
    case 0x20: {
      uint16_t target = fetchWord();
      // The address pushed is that of the call's last byte, and RTS adds the 1: a JSR at 0x2000
      // pushes 0x2002 and returns to 0x2003.
      uint16_t back = static_cast<uint16_t>(pc - 1);
      push(static_cast<uint8_t>(back >> 8));
      push(static_cast<uint8_t>(back));
      pc = target;
      break;
    }
    case 0x60: {
      uint16_t low = pull();
      pc = static_cast<uint16_t>((low | pull() << 8) + 1);
      break;
    }
    case 0x00: {
      // The byte after BRK is skipped: a BRK at 0x2000 pushes 0x2002, and RTI, which adds nothing,
      // resumes there.
      auto back = static_cast<uint16_t>(pc + 1);
      push(static_cast<uint8_t>(back >> 8));
      push(static_cast<uint8_t>(back));
      push(p | kBreak | kUnused);
      flag(kInterrupt, true);
      uint16_t low = read(0xFFFE);
      pc = static_cast<uint16_t>(low | read(0xFFFF) << 8);
      break;
    }
    case 0x40: {
      // Status comes off first, the reverse of the push order. It may clear I, so an IRQ line
      // still active is taken at the next step.
      p = static_cast<uint8_t>((pull() & ~kBreak) | kUnused);
      uint16_t low = pull();
      pc = static_cast<uint16_t>(low | pull() << 8);
      break;
    }
    default:
      jammed_ = true;
      pc = at;
      return 0;
  }
  // What the bus added is found by difference. An LDA of 0xFE60 starting at cycle 100 reads the
  // VIA at 103, an odd cycle, so it takes 4 + 2 = 6 cycles.
  int stretch = static_cast<int>(cycles_ - start);
  cycles_ = start + static_cast<uint64_t>(base_ + stretch);
  return base_ + stretch;
}

}  // namespace oxbel::kit
