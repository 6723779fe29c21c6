// The ROM's parallel link drivers on the test kit's 6502, against the real server through its
// PortLink and the cable, in each handshake (two strobes a byte, and one): the frames the ROM
// sends, the replies of every kind, a 16 KB load byte for byte, a save the other way, and the
// time-outs. Each runs against a prompt server and one that stalls now and then, so that a
// driver that counts on the server's speed fails.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include "tests/kit6502/ParallelBbc.h"
#include "tests/kit6502/RomBbc.h"
#include "tests/support/Rig.h"

namespace oxbel::kit {
namespace {

using test::Frames;
using test::Rig;

test::Bytes counting(size_t n, int seed) {
  test::Bytes bytes(n);
  for (size_t i = 0; i < n; ++i) bytes[i] = static_cast<uint8_t>(i * 7 + seed + (i >> 8));
  return bytes;
}

// A skip of the test when 64tass is not installed.
#define REQUIRE_ASSEMBLER() \
  if (!assemblerInstalled()) GTEST_SKIP() << kNoAssembler

// The harness or the ROM harness with the driver of a handshake (a failure when it cannot be
// assembled).
#define REQUIRE_IMAGE(image, assembled, handshake)      \
  std::string why;                                      \
  const test::Bytes& image = assembled(why, handshake); \
  ASSERT_FALSE(image.empty()) << why;

struct Handshake {
  const char* what;
  PortHandshake handshake;
};
constexpr Handshake kHandshakes[] = {{"two strobes a byte", PortHandshake::kTwoStrobes},
                                     {"one strobe a byte", PortHandshake::kOneStrobe}};

// The server's pace: at once, or stalling about one access in 8 for 400 cycles (200 us).
struct Pace {
  const char* what;
  int stallEvery;
};
constexpr Pace kPaces[] = {{"a prompt server", 0}, {"a server that stalls now and then", 8}};

void setPace(ParallelBbc& bbc, const Pace& pace) {
  if (pace.stallEvery > 0) bbc.cable().stallNowAndThen(pace.stallEvery, 400);
}

// The same files in a rig's volume.
void addFiles(Rig& rig, const test::Bytes& big) {
  test::writeFile(test::hostFile(rig, "SMALL"), test::bytesOf("tiny"));
  test::writeSidecar(test::hostFile(rig, "SMALL"), 0x1900, 0x8023, 0);
  test::writeFile(test::hostFile(rig, "BIG"), big);
  test::writeSidecar(test::hostFile(rig, "BIG"), 0x3000, 0x3000, 0);
}

// Each request's replies as the BBC received them over the cable, against those of the same
// server on the in-memory link: together they are every kind of reply the server sends. With
// the stalling server the data go through the block routines, a page and a last byte alone.
TEST(ParallelLink, CarriesEveryKindOfReply) {
  REQUIRE_ASSEMBLER();
  for (const Handshake& h : kHandshakes) {
    SCOPED_TRACE(h.what);
    REQUIRE_IMAGE(image, harnessImage, h.handshake);
    test::Bytes big = counting(257, 1);
    const std::vector<Frames> requests = {
        test::req::openSession(),                                             // one byte
        test::req::osfileReadInfo(":0.$.SMALL"),                              // short data, byte
        test::req::osfileLoad(":0.$.BIG"),                                    // ..., long data
        test::req::osfscCatalogue(0),                                         // text
        test::req::osbget(0xA5),                                              // error
        test::req::osfindClose(0),                                            // empty
        test::req::osfileSave(":0.$.UP", 0x1900, 0x8023, counting(1000, 5)),  // a long request
    };
    for (const Pace& pace : kPaces) {
      SCOPED_TRACE(pace.what);
      Rig expected;
      addFiles(expected, big);
      ASSERT_TRUE(expected.start());
      Rig served;
      addFiles(served, big);
      ParallelBbc bbc(image, 2, h.handshake);
      setPace(bbc, pace);
      bbc.useBlocks(pace.stallEvery > 0);
      ASSERT_TRUE(served.start(bbc.link()));

      std::vector<std::string> wanted;
      std::vector<size_t> counts;
      std::set<uint8_t> kinds;
      for (const Frames& frames : requests) {
        std::vector<Reply> replies = expected.exchange(frames);
        counts.push_back(replies.size());
        wanted.push_back(test::describe(replies));
        for (const Reply& reply : replies) kinds.insert(reply.type >= 0x82 ? 0x82 : reply.type);
        bbc.send(frames);
        for (size_t i = 0; i < replies.size(); ++i) bbc.receive(512);
      }
      EXPECT_EQ(kinds, (std::set<uint8_t>{kReplyLongData, kReplyText, kReplyError, kReplyEmpty,
                                          kReplyByte, 0x82}));
      ASSERT_EQ(bbc.run(served.server()), ParallelBbc::kDone);
      std::vector<Reply> got = bbc.replies();
      std::vector<std::string> seen;
      auto next = got.begin();
      for (size_t count : counts) {
        seen.push_back(test::describe(std::vector<Reply>(next, next + static_cast<long>(count))));
        next += static_cast<long>(count);
      }
      EXPECT_EQ(seen, wanted);
      EXPECT_EQ(test::readFile(test::hostFile(served, "UP")), counting(1000, 5));
      // The lines are the server's again, and ACK is high: the port is idle.
      EXPECT_EQ(bbc.beeb().via.drivenBits(), 0);
      EXPECT_TRUE(bbc.beeb().via.cb2High());
      // The one-strobe handshake turns the lines round only on the other end's word.
      if (h.handshake == PortHandshake::kOneStrobe) {
        EXPECT_EQ(bbc.cable().contentionCycles(), 0u);
        EXPECT_EQ(bbc.link().description(), "user port cable:onestrobe");
      }
    }
  }
}

// A 16 KB load as the ROM's OSFILE makes it: the catalogue block, the object type, and the
// file's bytes, checked byte for byte; then the bytes saved back under another name. The data
// move a byte a call or through the driver's block routines; with interrupts disabled, as the
// ROM runs an exchange, and enabled, as the MOS leaves them, with its 100 Hz tick.
TEST(ParallelLink, LoadsAndSaves16KilobytesByteForByte) {
  REQUIRE_ASSEMBLER();
  for (const Handshake& h : kHandshakes) {
    SCOPED_TRACE(h.what);
    REQUIRE_IMAGE(image, harnessImage, h.handshake);
    struct Case {
      const Pace& pace;
      bool blocks;
      bool interrupts;
    };
    const Case cases[] = {
        {kPaces[0], false, false}, {kPaces[0], true, false}, {kPaces[1], false, false},
        {kPaces[1], true, false},  {kPaces[0], false, true}, {kPaces[1], true, true},
    };
    int seed = 0;
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.pace.what) + (c.blocks ? ", block routines" : ", a byte a call") +
                   (c.interrupts ? ", interrupts enabled" : ""));
      test::Bytes big = counting(16384, ++seed);
      Rig rig;
      addFiles(rig, big);
      ParallelBbc bbc(image, 2, h.handshake);
      setPace(bbc, c.pace);
      bbc.useBlocks(c.blocks);
      bbc.useInterrupts(c.interrupts);
      ASSERT_TRUE(rig.start(bbc.link()));
      bbc.send(test::req::openSession());
      bbc.receive();
      bbc.send(test::req::osfileLoad(":0.$.BIG"));
      bbc.receive();
      bbc.receive();
      bbc.receive(16384);
      ASSERT_EQ(bbc.run(rig.server()), ParallelBbc::kDone);
      std::vector<Reply> replies = bbc.replies();
      ASSERT_EQ(replies.size(), 4u);
      EXPECT_EQ(test::describe(replies[1]), test::wordData({0x3000, 0x3000, 16384, 0}));
      EXPECT_EQ(test::describe(replies[2]), test::byteOf(1));
      EXPECT_EQ(replies[3].type, kReplyLongData);
      EXPECT_TRUE(replies[3].data == big) << "the loaded bytes differ from the host file's";

      // A length that is not whole pages, the other way.
      test::Bytes back(big.begin(), big.end() - 77);
      bbc.clear();
      bbc.send(test::req::osfileSave(":0.$.BACK", 0x3000, 0x3000, back));
      bbc.receive();
      bbc.receive();
      ASSERT_EQ(bbc.run(rig.server()), ParallelBbc::kDone);
      EXPECT_EQ(test::describe(bbc.replies()),
                test::wordData({0x3000, 0x3000, 16384 - 77, 0}) + " | " + test::byteOf(1));
      EXPECT_TRUE(test::readFile(test::hostFile(rig, "BACK")) == back)
          << "the saved bytes differ from the BBC's";
    }
  }
}

// The ROM itself, built with this driver: its OSFILE loads a 16 KB file and saves it back under
// another name (a length that is not whole pages), through its own requests and frames, byte
// for byte; against a prompt server and one that stalls, with interrupts disabled and enabled.
TEST(ParallelLink, TheRomLoadsAndSaves16KilobytesThroughItsFrames) {
  REQUIRE_ASSEMBLER();
  for (const Handshake& h : kHandshakes) {
    SCOPED_TRACE(h.what);
    REQUIRE_IMAGE(image, romHarnessImage, h.handshake);
    int seed = 0;
    for (const Pace& pace : kPaces) {
      for (bool interrupts : {false, true}) {
        SCOPED_TRACE(std::string(pace.what) + (interrupts ? ", interrupts enabled" : ""));
        test::Bytes big = counting(16384, ++seed);
        test::Bytes back(big.begin(), big.end() - 77);
        Rig rig;
        addFiles(rig, big);
        RomBbc rom(image, 2, h.handshake);
        setPace(rom.bbc(), pace);
        rom.bbc().useInterrupts(interrupts);
        ASSERT_TRUE(rig.start(rom.link()));
        rom.osfile(0xFF, "BIG", 0x3000, 0, 0, 0);
        rom.osfile(0x00, "BACK", 0x3000, 0x3000, 0x3000, 0x3000 + 16384 - 77);
        ASSERT_EQ(rom.run(rig.server()), ParallelBbc::kDone) << "error " << int(rom.errorNumber());
        EXPECT_EQ(rom.results(), (std::vector<uint8_t>{1, 1}));
        const auto& memory = rom.bbc().beeb().memory;
        EXPECT_TRUE(test::Bytes(memory.begin() + 0x3000, memory.begin() + 0x7000) == big)
            << "the loaded bytes differ from the host file's";
        EXPECT_TRUE(test::readFile(test::hostFile(rig, "BACK")) == back)
            << "the saved bytes differ from the BBC's";
        EXPECT_EQ(rom.bbc().beeb().via.drivenBits(), 0);
        EXPECT_TRUE(rom.bbc().beeb().via.cb2High());
      }
    }
  }
}

// ESCAPE in the middle of the ROM's 16 KB load ends it with the error Escape; the next load,
// which first takes what is left of the reply cut short, is whole.
TEST(ParallelLink, TheRomEndsALoadOnEscapeAndLoadsAgain) {
  REQUIRE_ASSEMBLER();
  for (const Handshake& h : kHandshakes) {
    SCOPED_TRACE(h.what);
    REQUIRE_IMAGE(image, romHarnessImage, h.handshake);
    test::Bytes big = counting(16384, 9);
    Rig rig;
    addFiles(rig, big);
    RomBbc rom(image, 2, h.handshake);
    ASSERT_TRUE(rig.start(rom.link()));
    rom.osfile(0xFF, "BIG", 0x3000, 0, 0, 0);
    rom.escapeAtLook(20);
    ASSERT_EQ(rom.run(rig.server()), ParallelBbc::kRaisedError);
    EXPECT_EQ(rom.errorNumber(), 17);
    const auto& memory = rom.bbc().beeb().memory;
    EXPECT_FALSE(test::Bytes(memory.begin() + 0x3000, memory.begin() + 0x7000) == big);

    std::fill(rom.bbc().beeb().memory.begin() + 0x3000, rom.bbc().beeb().memory.begin() + 0x7000,
              0);
    ASSERT_EQ(rom.run(rig.server()), ParallelBbc::kDone) << "error " << int(rom.errorNumber());
    EXPECT_EQ(rom.results(), (std::vector<uint8_t>{1}));
    EXPECT_TRUE(test::Bytes(memory.begin() + 0x3000, memory.begin() + 0x7000) == big)
        << "the second load differs from the host file";
  }
}

// A 16 KB load or save cut by ESCAPE or BREAK, the ROM's workspace kept (as after ESCAPE, or a
// soft BREAK), then a load in the same run, the server still where the cut left it: the load is
// whole, a cut save leaves no file, and after ESCAPE in a load the next one does not wait out
// the server's time-out (the rest of the reply is dropped by its count).
TEST(ParallelLink, TheRomGetsBackInStepAfterACutFrame) {
  REQUIRE_ASSEMBLER();
  using Key = RomBbc::Key;
  struct Case {
    const char* what;
    bool save;
    Key key;
  };
  const Case cases[] = {
      {"ESCAPE in a load", false, Key::kEscape},
      {"BREAK in a load", false, Key::kBreak},
      {"ESCAPE in a save", true, Key::kEscape},
      {"BREAK in a save", true, Key::kBreak},
  };
  for (const Handshake& h : kHandshakes) {
    SCOPED_TRACE(h.what);
    REQUIRE_IMAGE(image, romHarnessImage, h.handshake);
    for (const Case& c : cases) {
      SCOPED_TRACE(c.what);
      test::Bytes big = counting(16384, 3);
      Rig rig;
      addFiles(rig, big);
      RomBbc rom(image, 2, h.handshake);
      ASSERT_TRUE(rig.start(rom.link()));
      auto& memory = rom.bbc().beeb().memory;
      if (c.save) {
        std::fill(memory.begin() + 0x3000, memory.begin() + 0x7000, 0x5A);
        rom.osfile(0x00, "HALF", 0x3000, 0x3000, 0x3000, 0x7000);
      } else {
        rom.osfile(0xFF, "BIG", 0x3000, 0, 0, 0);
      }
      rom.osfile(0xFF, "BIG", 0x3000, 0, 0, 0);
      rom.cutAtLook(20, c.key);
      uint64_t start = rom.bbc().cycles();
      ParallelBbc::Status status = rom.run(rig.server());
      EXPECT_EQ(int(status), int(ParallelBbc::kDone)) << "error " << int(rom.errorNumber());
      if (status != ParallelBbc::kDone) continue;
      EXPECT_EQ(rom.results()[1], 1);
      if (c.key == Key::kEscape) {
        EXPECT_EQ(rom.errorNumber(), 17);
      }
      EXPECT_TRUE(test::Bytes(memory.begin() + 0x3000, memory.begin() + 0x7000) == big)
          << "the load after the cut differs from the host file";
      EXPECT_FALSE(test::exists(test::hostFile(rig, "HALF")));
      if (!c.save && c.key == Key::kEscape) {
        double seconds = static_cast<double>(rom.bbc().cycles() - start) / Beeb::kClockHz;
        EXPECT_LT(seconds, 3.0);
      }
      EXPECT_EQ(rom.bbc().beeb().via.drivenBits(), 0);
      EXPECT_TRUE(rom.bbc().beeb().via.cb2High());
    }
  }
}

// The far end answers with bytes that never make a reply's start, for as long as the BBC takes
// them (the server's handshake, played on the cable's registers): the number it took.
int sendNoise(Cable& cable, int most) {
  auto waitAck = [&cable](bool high) {
    for (int i = 0; i < 1'000'000 && !cable.stopped(); ++i)
      if (((cable.readStatus() & kStatusAck) != 0) == high) return true;
    return false;
  };
  cable.writeData(0xFF);
  cable.writeControl(kControlOutputIdle);
  int sent = 0;
  for (; sent < most && waitAck(false); ++sent) {
    cable.writeData(sent % 3 == 0 ? 0xAA : 0x13);
    cable.writeControl(kControlOutputStrobe);
    cable.writeControl(kControlOutputIdle);
    if (!waitAck(true)) break;
    cable.writeControl(kControlOutputStrobe);
    cable.writeControl(kControlOutputIdle);
  }
  cable.writeData(0xFF);
  cable.writeControl(kControlInputIdle);
  return sent;
}

// A line of noise where the reply should be: the ROM gives up after a few thousand bytes with
// the error of a server that does not answer, rather than hunting for good; then a load from
// a real server works.
TEST(ParallelLink, TheRomGivesUpOnNoiseForAReply) {
  REQUIRE_ASSEMBLER();
  REQUIRE_IMAGE(image, romHarnessImage, PortHandshake::kTwoStrobes);
  Rig rig;
  test::Bytes small = test::bytesOf("tiny");
  addFiles(rig, counting(300, 1));
  RomBbc rom(image);
  ASSERT_TRUE(rig.start(rom.link()));
  rom.osfile(0xFF, "SMALL", 0x3000, 0, 0, 0);
  rom.bbc().startProgram();
  uint8_t request[256];
  ASSERT_EQ(rom.link().receive(request, sizeof request), 2);  // the session's request
  int taken = sendNoise(rom.bbc().cable(), 100'000);
  EXPECT_GT(taken, 1000);
  EXPECT_LT(taken, 5000);
  rom.bbc().cable().runBbc(1000);
  ASSERT_EQ(rom.bbc().status(), ParallelBbc::kRaisedError);
  EXPECT_EQ(rom.errorNumber(), 199);  // no answer from the server

  ASSERT_EQ(rom.run(rig.server()), ParallelBbc::kDone) << "error " << int(rom.errorNumber());
  const auto& memory = rom.bbc().beeb().memory;
  EXPECT_TRUE(test::Bytes(memory.begin() + 0x3000, memory.begin() + 0x3004) == small);
}

// Nobody at the far end: the first byte's wait ends in a time-out after a few seconds of the
// BBC's time, the port is left idle, and the next exchange with a server works.
TEST(ParallelLink, TimesOutWithoutAServerAndRecovers) {
  REQUIRE_ASSEMBLER();
  for (const Handshake& h : kHandshakes) {
    SCOPED_TRACE(h.what);
    REQUIRE_IMAGE(image, harnessImage, h.handshake);
    struct Case {
      const char* what;
      bool send;
      ParallelBbc::Status status;
    };
    const Case cases[] = {
        {"sending", true, ParallelBbc::kSendTimedOut},
        {"receiving", false, ParallelBbc::kReceiveTimedOut},
    };
    for (const Case& c : cases) {
      SCOPED_TRACE(c.what);
      Rig rig;
      ParallelBbc bbc(image, 2, h.handshake);
      if (c.send)
        bbc.send(test::req::openSession());
      else
        bbc.receive();
      uint64_t start = bbc.cycles();
      ASSERT_EQ(bbc.runAlone(30 * 2'000'000), c.status);
      double seconds = static_cast<double>(bbc.cycles() - start) / Beeb::kClockHz;
      EXPECT_GT(seconds, 2.0);
      EXPECT_LT(seconds, 4.0);
      EXPECT_EQ(bbc.beeb().via.drivenBits(), 0);
      EXPECT_TRUE(bbc.beeb().via.cb2High());

      ASSERT_TRUE(rig.start(bbc.link()));
      bbc.clear();
      bbc.send(test::req::openSession());
      bbc.receive();
      ASSERT_EQ(bbc.run(rig.server()), ParallelBbc::kDone);
      EXPECT_EQ(test::describe(bbc.replies()), test::byteOf(92));
    }
  }
}

// The ROM itself with each driver, as the build makes it when OXBEL_ROM_LINK is parallel or
// parallel_onestrobe: it assembles without a warning, fits 16 KB, and names its link.
TEST(ParallelLink, TheRomAssemblesWithTheDrivers) {
  REQUIRE_ASSEMBLER();
  std::string source = OXBEL_SOURCE_DIR;
  for (const Handshake& h : kHandshakes) {
    SCOPED_TRACE(h.what);
    std::string why;
    test::Bytes rom =
        assemble({"-a", "-D", std::string("LINK=\"") + parallelDriverName(h.handshake) + "\"", "-D",
                  "VERSION=\"2.40\"", "-D", "CLIENT_VERSION=240", "-I", source + "/rom",
                  source + "/rom/oxbel.s"},
                 why);
    ASSERT_EQ(rom.size(), 16384u) << why;
    std::string text(rom.begin(), rom.end());
    bool one = text.find(std::string("Parallel, one strobe") + '\0') != std::string::npos;
    EXPECT_EQ(one, h.handshake == PortHandshake::kOneStrobe);
    EXPECT_NE(text.find(std::string("Parallel") + (one ? ", one strobe" : "") + '\0'),
              std::string::npos);
  }
}

}  // namespace
}  // namespace oxbel::kit
