// The parallel cable's drivers in the ROM (two strobes a byte, and one), run on the test kit's
// 6502 at 2 MHz against the real server speaking the same handshake: the BBC's cycles per data
// byte of a long frame each way (the difference between a
// 16 KB and an 8 KB transfer, so that the request and the frame's header do not count), the
// rate they give, and a whole 16 KB OSFILE load; then the same through the ROM itself, its
// OSFILE's requests and frames (the ROM harness). Target: 50 KB a second each way. Cycles are
// deterministic; the figures are given for a PC whose port accesses take 2, 1 and 0.5
// microseconds (4, 2 and 1 of the BBC's cycles: the kernel's ppdev, an ISA-speed port, a fast
// card).
#include <algorithm>
#include <cstdio>
#include <stdexcept>
#include <string>

#include "tests/kit6502/ParallelBbc.h"
#include "tests/kit6502/RomBbc.h"
#include "tests/support/Rig.h"

namespace oxbel::kit {
namespace {

using test::Bytes;

constexpr double kTargetKilobytes = 50;

Bytes pattern(size_t n) {
  Bytes bytes(n);
  for (size_t i = 0; i < n; ++i) bytes[i] = static_cast<uint8_t>(i * 13 + (i >> 8));
  return bytes;
}

struct Exchange {
  uint64_t cycles = 0;
  uint64_t contention = 0;
};

// One load (toHost false) or save of n bytes, after a session, on a fresh BBC and server.
Exchange transfer(const Bytes& image, PortHandshake handshake, int accessCycles, size_t n,
                  bool toHost, bool blocks) {
  test::Rig rig;
  Bytes data = pattern(n);
  test::writeFile(test::hostFile(rig, "DATA"), data);
  test::writeSidecar(test::hostFile(rig, "DATA"), 0x3000, 0x3000, 0);
  ParallelBbc bbc(image, accessCycles, handshake);
  bbc.useBlocks(blocks);
  if (!rig.start(bbc.link())) throw std::runtime_error("the server did not start");
  bbc.send(test::req::openSession());
  bbc.receive();
  if (bbc.run(rig.server()) != ParallelBbc::kDone) throw std::runtime_error("no session");
  bbc.clear();
  if (toHost) {
    bbc.send(test::req::osfileSave(":0.$.SAVED", 0x3000, 0x3000, data));
    bbc.receive();
    bbc.receive();
  } else {
    bbc.send(test::req::osfileLoad(":0.$.DATA"));
    bbc.receive();
    bbc.receive();
    bbc.receive(static_cast<int>(n));
  }
  Exchange result;
  uint64_t start = bbc.cycles();
  uint64_t contention = bbc.cable().contentionCycles();
  if (bbc.run(rig.server()) != ParallelBbc::kDone) throw std::runtime_error("a time-out");
  result.cycles = bbc.cycles() - start;
  result.contention = bbc.cable().contentionCycles() - contention;
  if (toHost ? test::readFile(test::hostFile(rig, "SAVED")) != data
             : bbc.replies().back().data != data)
    throw std::runtime_error("the bytes differ");
  return result;
}

// The ROM's own OSFILE loading (toHost false) or saving n bytes at &3000 on a fresh BBC and
// server, the session's opening included: the BBC's cycles.
uint64_t romTransfer(const Bytes& image, PortHandshake handshake, int accessCycles, size_t n,
                     bool toHost) {
  test::Rig rig;
  Bytes data = pattern(n);
  test::writeFile(test::hostFile(rig, "DATA"), data);
  test::writeSidecar(test::hostFile(rig, "DATA"), 0x3000, 0x3000, 0);
  RomBbc rom(image, accessCycles, handshake);
  if (!rig.start(rom.link())) throw std::runtime_error("the server did not start");
  auto end = static_cast<uint32_t>(0x3000 + n);
  if (toHost) {
    rom.bbc().beeb().load(0x3000, data);
    rom.osfile(0x00, "SAVED", 0x3000, 0x3000, 0x3000, end);
  } else {
    rom.osfile(0xFF, "DATA", 0x3000, 0, 0, 0);
  }
  uint64_t start = rom.bbc().cycles();
  if (rom.run(rig.server()) != ParallelBbc::kDone) throw std::runtime_error("the ROM failed");
  const auto& memory = rom.bbc().beeb().memory;
  if (toHost ? test::readFile(test::hostFile(rig, "SAVED")) != data
             : !std::equal(data.begin(), data.end(), memory.begin() + 0x3000))
    throw std::runtime_error("the bytes differ");
  return rom.bbc().cycles() - start;
}

bool reportRom(const Bytes& image, PortHandshake handshake, int accessCycles) {
  bool met = true;
  std::printf("the ROM's OSFILE:\n");
  for (bool toHost : {false, true}) {
    uint64_t full = romTransfer(image, handshake, accessCycles, 16384, toHost);
    uint64_t half = romTransfer(image, handshake, accessCycles, 8192, toHost);
    double perByte = static_cast<double>(full - half) / 8192;
    double kilobytes = Beeb::kClockHz / perByte / 1024;
    double seconds = static_cast<double>(full) / Beeb::kClockHz;
    std::printf(
        "  %s, port access %.1f us: %.1f cycles a byte, %.1f KB/s (target %.0f); the whole 16 KB "
        "%s with the session's opening %.1f ms, %.1f KB/s\n",
        toHost ? "BBC to host" : "host to BBC", accessCycles / 2.0, perByte, kilobytes,
        kTargetKilobytes, toHost ? "save" : "load", seconds * 1000, 16 / seconds);
    met = met && kilobytes >= kTargetKilobytes;
  }
  return met;
}

bool report(const Bytes& image, PortHandshake handshake, int accessCycles, bool blocks) {
  bool met = true;
  std::printf("%s:\n", blocks ? "the driver's block routines (a call a page)"
                              : "link_send and link_recv (a call a byte)");
  for (bool toHost : {false, true}) {
    Exchange full = transfer(image, handshake, accessCycles, 16384, toHost, blocks);
    Exchange half = transfer(image, handshake, accessCycles, 8192, toHost, blocks);
    double perByte = static_cast<double>(full.cycles - half.cycles) / 8192;
    double kilobytes = Beeb::kClockHz / perByte / 1024;
    double seconds = static_cast<double>(full.cycles) / Beeb::kClockHz;
    std::printf(
        "  %s, port access %.1f us: %.1f cycles a byte, %.1f KB/s (target %.0f); the whole 16 KB "
        "%s %.1f ms, %.1f KB/s; both ends driving the lines: %llu cycles\n",
        toHost ? "BBC to host" : "host to BBC", accessCycles / 2.0, perByte, kilobytes,
        kTargetKilobytes, toHost ? "save" : "load", seconds * 1000, 16 / seconds,
        static_cast<unsigned long long>(full.contention));
    met = met && kilobytes >= kTargetKilobytes;
  }
  return met;
}

}  // namespace
}  // namespace oxbel::kit

int main() {
  using oxbel::PortHandshake;
  namespace kit = oxbel::kit;
  if (!kit::assemblerInstalled()) {
    std::printf("bench_kit6502 skipped: %s\n", kit::kNoAssembler);
    return 0;
  }
  for (PortHandshake handshake : {PortHandshake::kTwoStrobes, PortHandshake::kOneStrobe}) {
    std::printf("%s (the ROM's LINK %s):\n",
                handshake == PortHandshake::kOneStrobe ? "one strobe a byte" : "two strobes a byte",
                kit::parallelDriverName(handshake));
    std::string why;
    const kit::Bytes& image = kit::harnessImage(why, handshake);
    const kit::Bytes& rom = kit::romHarnessImage(why, handshake);
    if (image.empty() || rom.empty()) {
      std::fprintf(stderr, "bench_kit6502: %s\n", why.c_str());
      return 1;
    }
    bool met = false;
    for (bool blocks : {false, true})
      for (int accessCycles : {4, 2, 1})
        met = kit::report(image, handshake, accessCycles, blocks) || met;
    bool romMet = true;
    for (int accessCycles : {4, 2, 1})
      romMet = kit::reportRom(rom, handshake, accessCycles) && romMet;
    std::printf("target of %.0f KB/s both ways %s by the driver, %s through the ROM's frames\n\n",
                kit::kTargetKilobytes, met ? "met" : "not met", romMet ? "met" : "not met");
  }
  return 0;
}
