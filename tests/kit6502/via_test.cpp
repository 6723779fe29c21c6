// The user VIA model against the 6522's documented behaviour of what the driver relies on.
#include <gtest/gtest.h>

#include "tests/kit6502/Beeb.h"
#include "tests/kit6502/UserVia.h"

namespace oxbel::kit {
namespace {

constexpr uint8_t kCb1 = UserVia::kFlagCb1;

TEST(UserVia, Cb1FlagOnTheChosenEdgeClearedByPortBAndIfr) {
  struct Case {
    const char* what;
    uint8_t pcr;
    bool flagOnFall, flagOnRise;
  };
  const Case cases[] = {
      {"falling edge", 0xE0, true, false},
      {"rising edge", 0xF0, false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    UserVia via;
    via.write(UserVia::kPcr, c.pcr);
    via.setCb1(false);
    EXPECT_EQ((via.read(UserVia::kIfr, 0xFF) & kCb1) != 0, c.flagOnFall);
    via.write(UserVia::kIfr, kCb1);
    via.setCb1(true);
    EXPECT_EQ((via.read(UserVia::kIfr, 0xFF) & kCb1) != 0, c.flagOnRise);
  }
  // Each of these clears a set flag: a read of port B, a write of it, a 1 written to the flag.
  for (int clear = 0; clear < 3; ++clear) {
    UserVia via;
    via.write(UserVia::kPcr, 0xE0);
    via.setCb1(false);
    ASSERT_NE(via.read(UserVia::kIfr, 0xFF) & kCb1, 0);
    // A write of other flags leaves it.
    via.write(UserVia::kIfr, 0x6F);
    ASSERT_NE(via.read(UserVia::kIfr, 0xFF) & kCb1, 0);
    if (clear == 0) via.read(UserVia::kOrb, 0xFF);
    if (clear == 1) via.write(UserVia::kOrb, 0x12);
    if (clear == 2) via.write(UserVia::kIfr, kCb1);
    EXPECT_EQ(via.read(UserVia::kIfr, 0xFF) & kCb1, 0) << clear;
  }
}

TEST(UserVia, PortBCb2AndInterruptRegisters) {
  UserVia via;
  // Port B reads the output register where DDRB has 1 bits, the lines elsewhere.
  via.write(UserVia::kOrb, 0xA5);
  via.write(UserVia::kDdrb, 0xF0);
  EXPECT_EQ(via.read(UserVia::kOrb, 0x3C), 0xAC);
  EXPECT_EQ(via.drivenBits(), 0xF0);

  // CB2: an input reads high (pulled up at the far end); manual low and high; handshake mode
  // low from a port B write to the next active CB1 edge.
  EXPECT_TRUE(via.cb2High());
  via.write(UserVia::kPcr, 0xC0);
  EXPECT_FALSE(via.cb2High());
  via.write(UserVia::kPcr, 0xE0);
  EXPECT_TRUE(via.cb2High());
  via.write(UserVia::kPcr, 0x80);
  via.write(UserVia::kOrb, 0);
  EXPECT_FALSE(via.cb2High());
  via.setCb1(false);
  EXPECT_TRUE(via.cb2High());

  // IER reads with bit 7 set; IFR bit 7 and the IRQ line only for an enabled flag.
  EXPECT_EQ(via.read(UserVia::kIer, 0xFF), 0x80);
  EXPECT_EQ(via.read(UserVia::kIfr, 0xFF), kCb1);
  EXPECT_FALSE(via.irq());
  via.write(UserVia::kIer, 0x80 | kCb1);
  EXPECT_EQ(via.read(UserVia::kIer, 0xFF), 0x80 | kCb1);
  EXPECT_EQ(via.read(UserVia::kIfr, 0xFF), 0x80 | kCb1);
  EXPECT_TRUE(via.irq());
  via.write(UserVia::kIer, kCb1);
  EXPECT_FALSE(via.irq());
}

// CB2 as the handshake output: low from a write of port B (which also clears the CB1 flag) to
// CB1's next active edge (which sets it), not moved by a read of port B or by an edge of the
// other polarity, and entered and left with the level the manual mode gave it.
TEST(UserVia, Cb2HandshakeModeFollowsPortBWritesAndCb1) {
  UserVia via;
  via.write(UserVia::kPcr, 0xE0);  // manual high
  via.setCb1(false);
  via.setCb1(true);
  ASSERT_NE(via.read(UserVia::kIfr, 0xFF) & kCb1, 0);
  via.write(UserVia::kPcr, 0x80);  // handshake, CB1 falling edge
  EXPECT_TRUE(via.cb2High()) << "entering the mode keeps the manual level";
  via.read(UserVia::kOrb, 0xFF);
  EXPECT_TRUE(via.cb2High()) << "a read of port B starts no handshake";
  via.setCb1(false);
  via.write(UserVia::kIfr, kCb1);
  via.write(UserVia::kOrb, 0x42);
  EXPECT_FALSE(via.cb2High());
  EXPECT_EQ(via.read(UserVia::kIfr, 0xFF) & kCb1, 0);
  via.setCb1(true);  // the rising edge is not the active one
  EXPECT_FALSE(via.cb2High());
  via.setCb1(false);
  EXPECT_TRUE(via.cb2High());
  EXPECT_NE(via.read(UserVia::kIfr, 0xFF) & kCb1, 0);
  // A write that no strobe answers (a time-out) leaves CB2 low; manual high raises it, and the
  // handshake mode entered again keeps it high.
  via.write(UserVia::kOrb, 0);
  EXPECT_FALSE(via.cb2High());
  via.write(UserVia::kPcr, 0xE0);
  EXPECT_TRUE(via.cb2High());
  via.write(UserVia::kPcr, 0x80);
  EXPECT_TRUE(via.cb2High());
  via.write(UserVia::kPcr, 0xC0);  // manual low, kept into the handshake mode
  via.write(UserVia::kPcr, 0x80);
  EXPECT_FALSE(via.cb2High());
}

// An access to the VIA takes a whole 1 MHz cycle: one 2 MHz cycle more when it starts on an
// even cycle, two when on an odd one; memory takes none.
TEST(Beeb, StretchesTheViaAccessesToTheOneMegahertzBus) {
  struct Case {
    const char* what;
    uint16_t address;
    bool startOdd;
    int cycles;
  };
  const Case cases[] = {
      {"memory", 0x3000, false, 4},
      {"VIA, access on an odd cycle", 0xFE60, false, 6},
      {"VIA, access on an even cycle", 0xFE60, true, 5},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Beeb beeb;
    // A NOP, then STA abs, whose access is its 4th cycle: at cycle 5, or at 6 after one more.
    beeb.load(0x2000,
              {0xEA, 0x8D, static_cast<uint8_t>(c.address), static_cast<uint8_t>(c.address >> 8)});
    beeb.cpu.pc = 0x2000;
    beeb.cpu.step();
    if (c.startOdd) beeb.cpu.addCycles(1);
    EXPECT_EQ(beeb.cpu.step(), c.cycles);
  }
}

}  // namespace
}  // namespace oxbel::kit
