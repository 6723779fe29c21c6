// The test kit's BBC running the ROM itself, built with the parallel link driver, on the cable
// to the server: the ROM harness (rom_harness.s) calls the ROM's OSFILE handler for each call
// a test gives, so that loads and saves go through the ROM's own requests and frames.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "tests/kit6502/ParallelBbc.h"

namespace oxbel::kit {

// The ROM harness's memory image from &8000 (the ROM with the parallel driver of a handshake,
// then the program at &C000), assembled once; empty when it cannot be, with the reason in why.
const Bytes& romHarnessImage(std::string& why,
                             PortHandshake handshake = PortHandshake::kTwoStrobes);

class RomBbc {
 public:
  explicit RomBbc(const Bytes& image, int accessCycles = 2,
                  PortHandshake handshake = PortHandshake::kTwoStrobes);

  // One OSFILE call: function, the file name, and the parameter block's four addresses (load,
  // execution, start, end; for a load, a load address here means "load there").
  void osfile(uint8_t function, const std::string& name, uint32_t load, uint32_t exec,
              uint32_t start, uint32_t end);
  // ESCAPE is seen held at the ROM's look number n from the start of the run (the ROM looks
  // before each page of a frame's data), and at no other; 0: never.
  void escapeAtLook(uint8_t n) { bbc_.beeb().memory[kEscapeAfter] = n; }
  // ESCAPE, or BREAK (the user VIA reset), at look n; either way the run then goes on with the
  // next call, the ROM entered again as after a soft BREAK, its workspace kept.
  enum class Key : uint8_t { kEscape = 1, kBreak = 2 };
  void cutAtLook(uint8_t n, Key key) {
    bbc_.beeb().memory[kEscapeAfter] = n;
    bbc_.beeb().memory[kCutKind] = static_cast<uint8_t>(key);
  }
  // Forgets the calls, for the next run.
  void clear();
  // Runs the calls against server, which must serve link(): kDone, kRaisedError (see
  // errorNumber) or kRunning when it had not ended after 20 seconds of the BBC's time.
  ParallelBbc::Status run(Server& server) { return bbc_.runProgram(server); }

  // The A that each call of the last run gave, in order.
  std::vector<uint8_t> results() const;
  uint8_t errorNumber() const { return bbc_.beeb().memory[kErrorNumber]; }

  ParallelBbc& bbc() { return bbc_; }
  Link& link() { return bbc_.link(); }

 private:
  static constexpr uint16_t kEntry = 0xC000;
  static constexpr uint16_t kScript = 0x0400;
  static constexpr uint16_t kErrorNumber = 0x03F3;
  static constexpr uint16_t kEscapeAfter = 0x03F4;
  static constexpr uint16_t kCutKind = 0x03F5;
  static constexpr uint16_t kLastBreak = 0x03F6;
  static constexpr uint16_t kBlocks = 0x0500;
  static constexpr uint16_t kNames = 0x0600;
  static constexpr int kBlockSize = 18;
  static constexpr int kNameRoom = 16;

  ParallelBbc bbc_;
  int calls_ = 0;
};

}  // namespace oxbel::kit
