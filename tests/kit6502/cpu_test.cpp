/*
 * Checks the 6502 core in three ways: a whole program run to its final trap, single instructions
 * timed one by one, and one opcode the core must refuse. Each test builds a flat memory, writes
 * code into it, sets the program counter by hand instead of going through a reset, and then calls
 * step(). The value step() returns carries the result: a cycle count for an instruction that ran,
 * or 0 for one that did not.
 */
#include <gtest/gtest.h>

#include <array>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/kit6502/Cpu6502.h"
#include "tests/support/Files.h"

namespace oxbel::kit {
namespace {

// 64 KB of plain memory.
class FlatBus : public Bus {
 public:
  uint8_t read(uint16_t address, uint64_t /*cycle*/) override { return memory[address]; }
  void write(uint16_t address, uint8_t value, uint64_t /*cycle*/) override {
    memory[address] = value;
  }
  // One byte for each value a 16-bit address can take, so no index runs past the end. The braces
  // zero it, so operands a test does not set read as 0.
  std::array<uint8_t, 0x10000> memory{};
};

// The functional test program: in the folder OXBEL_6502_TEST_DIR names, or ../shared/bbc/6502
// beside the project.
std::string functionalTestPath() {
  const char* dir = std::getenv("OXBEL_6502_TEST_DIR");
  std::string folder = dir != nullptr ? dir : std::string(OXBEL_SOURCE_DIR) + "/../shared/bbc/6502";
  return folder + "/6502_functional_test.bin";
}

TEST(Cpu6502, PassesTheFunctionalTestProgram) {
  std::string path = functionalTestPath();
  if (!std::filesystem::exists(path))
    GTEST_SKIP() << path << " is missing (set OXBEL_6502_TEST_DIR to its folder)";
  test::Bytes image = test::readFile(path);
  // The copy below fills a fixed 64 KB array, so a longer image would overrun it; ASSERT leaves
  // the test first.
  ASSERT_EQ(image.size(), 0x10000u);
  FlatBus bus;
  std::copy(image.begin(), image.end(), bus.memory.begin());
  Cpu6502 cpu(bus);
  cpu.pc = 0x0400;
  // The program ends in a jump to itself: at &3469 when every test passed, elsewhere at the
  // trap of the one that failed.
  uint64_t instructions = 0;
  // A jump to itself leaves pc where the step began, which ends the loop. 0xFFFF differs from the
  // start address, so the first step runs; the instruction cap ends a program that never traps.
  for (uint16_t before = 0xFFFF; cpu.pc != before && instructions < 100'000'000; ++instructions) {
    before = cpu.pc;
    // A refused opcode also leaves pc unchanged and would pass for a trap, so it has to be caught
    // here.
    ASSERT_NE(cpu.step(), 0) << "undocumented opcode at " << std::hex << cpu.pc;
  }
  EXPECT_EQ(cpu.pc, 0x3469) << "trapped at " << std::hex << cpu.pc << " after " << std::dec
                            << instructions << " instructions";
}

// Cycle counts of single instructions against the documented timings, with the page-crossing
// and branch penalties.
TEST(Cpu6502, TakesTheDocumentedCycles) {
  struct Case {
    const char* what;
    // Branch cases depend on this address: from 0x02F0 the next instruction is at 0x02F2, and
    // adding 0x20 gives 0x0312, a new page, hence 4 cycles.
    uint16_t at;
    std::vector<uint8_t> code;
    // Index values choose the page: 0x30F8 + 0x10 = 0x3108 crosses and costs a cycle more than
    // 0x3000 + 0x10.
    uint8_t x, y;
    int cycles;
  };
  // (&80) holds &20F0: indexed by Y = &20 it crosses into &2110.
  const Case cases[] = {
      {"LDA #", 0x0200, {0xA9, 0x01}, 0, 0, 2},
      {"LDA zp", 0x0200, {0xA5, 0x10}, 0, 0, 3},
      {"LDA zp,X", 0x0200, {0xB5, 0x10}, 1, 0, 4},
      {"LDA abs", 0x0200, {0xAD, 0x00, 0x30}, 0, 0, 4},
      {"LDA abs,X same page", 0x0200, {0xBD, 0x00, 0x30}, 0x10, 0, 4},
      {"LDA abs,X crossing", 0x0200, {0xBD, 0xF8, 0x30}, 0x10, 0, 5},
      {"LDA abs,Y crossing", 0x0200, {0xB9, 0xFF, 0x30}, 0, 1, 5},
      {"LDA (zp,X)", 0x0200, {0xA1, 0x7E}, 2, 0, 6},
      {"LDA (zp),Y same page", 0x0200, {0xB1, 0x80}, 0, 0x05, 5},
      {"LDA (zp),Y crossing", 0x0200, {0xB1, 0x80}, 0, 0x20, 6},
      {"STA abs", 0x0200, {0x8D, 0x00, 0x30}, 0, 0, 4},
      {"STA abs,X (no penalty, always 5)", 0x0200, {0x9D, 0x00, 0x30}, 1, 0, 5},
      {"STA (zp),Y (always 6)", 0x0200, {0x91, 0x80}, 0, 0, 6},
      {"LDX abs,Y crossing", 0x0200, {0xBE, 0xFF, 0x30}, 0, 1, 5},
      {"LDY abs,X crossing", 0x0200, {0xBC, 0xFF, 0x30}, 1, 0, 5},
      {"BIT abs", 0x0200, {0x2C, 0x00, 0x30}, 0, 0, 4},
      {"ASL A", 0x0200, {0x0A}, 0, 0, 2},
      {"INC zp", 0x0200, {0xE6, 0x10}, 0, 0, 5},
      {"INC abs", 0x0200, {0xEE, 0x00, 0x30}, 0, 0, 6},
      {"INC abs,X (always 7)", 0x0200, {0xFE, 0x00, 0x30}, 0, 0, 7},
      {"DEC zp,X", 0x0200, {0xD6, 0x10}, 1, 0, 6},
      {"BNE not taken (Z set)", 0x0200, {0xD0, 0x10}, 0, 0, 2},
      {"BEQ taken, same page", 0x0200, {0xF0, 0x10}, 0, 0, 3},
      {"BEQ taken, to the next page", 0x02F0, {0xF0, 0x20}, 0, 0, 4},
      {"BEQ taken backwards across a page", 0x0200, {0xF0, 0xF0}, 0, 0, 4},
      {"JMP abs", 0x0200, {0x4C, 0x00, 0x30}, 0, 0, 3},
      {"JMP (ind)", 0x0200, {0x6C, 0x80, 0x00}, 0, 0, 5},
      {"JSR", 0x0200, {0x20, 0x00, 0x30}, 0, 0, 6},
      {"RTS", 0x0200, {0x60}, 0, 0, 6},
      {"RTI", 0x0200, {0x40}, 0, 0, 6},
      {"BRK", 0x0200, {0x00, 0x00}, 0, 0, 7},
      {"PHA", 0x0200, {0x48}, 0, 0, 3},
      {"PLA", 0x0200, {0x68}, 0, 0, 4},
      {"PHP", 0x0200, {0x08}, 0, 0, 3},
      {"PLP", 0x0200, {0x28}, 0, 0, 4},
      {"TXS", 0x0200, {0x9A}, 0, 0, 2},
      {"SED", 0x0200, {0xF8}, 0, 0, 2},
      {"CMP abs,Y crossing", 0x0200, {0xD9, 0xFF, 0x30}, 0, 1, 5},
      {"SBC (zp),Y crossing", 0x0200, {0xF1, 0x80}, 0, 0x20, 6},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // A new bus and CPU per case keep earlier stores and cycle totals out of the next one.
    FlatBus bus;
    bus.memory[0x80] = 0xF0;
    bus.memory[0x81] = 0x20;
    std::copy(c.code.begin(), c.code.end(), bus.memory.begin() + c.at);
    Cpu6502 cpu(bus);
    cpu.pc = c.at;
    cpu.x = c.x;
    cpu.y = c.y;
    // Z set, so BEQ branches and BNE does not.
    cpu.p = Cpu6502::kUnused | Cpu6502::kZero;
    EXPECT_EQ(cpu.step(), c.cycles);
    // The running total must grow by just what step() returned.
    EXPECT_EQ(cpu.cycles(), static_cast<uint64_t>(c.cycles));
  }
}

TEST(Cpu6502, StopsOnAnUndocumentedOpcode) {
  FlatBus bus;
  bus.memory[0x0200] = 0x02;
  Cpu6502 cpu(bus);
  cpu.pc = 0x0200;
  EXPECT_EQ(cpu.step(), 0);
  EXPECT_TRUE(cpu.jammed());
  // pc stays on the opcode, not past it.
  EXPECT_EQ(cpu.pc, 0x0200);
}

}  // namespace
}  // namespace oxbel::kit
