/*
 * Turns OSFILE calls into tables in BBC memory for the ROM harness to work through. Each osfile()
 * adds a name, a parameter block and a 4-byte script entry; the run itself goes through
 * ParallelBbc::runProgram(), which leaves these tables as they are, and results() then reads each
 * call's answer out of its script entry.
 */
#include "tests/kit6502/RomBbc.h"

#include <stdexcept>

namespace oxbel::kit {

namespace {

struct Assembled {
  Bytes image;
  std::string why;
};

Assembled assembleRomHarness(PortHandshake handshake) {
  Assembled result;
  std::string source = OXBEL_SOURCE_DIR;
  result.image =
      assemble({"-a", "-D", std::string("LINK=\"") + parallelDriverName(handshake) + "\"", "-D",
                "VERSION=\"2.40\"", "-D", "CLIENT_VERSION=240", "-I", source + "/rom",
                source + "/tests/kit6502/rom_harness.s"},
               result.why);
  return result;
}

}  // namespace

const Bytes& romHarnessImage(std::string& why, PortHandshake handshake) {
  // Both images are built on the first call and kept, with the reason for any failure.
  static const Assembled twoStrobes = assembleRomHarness(PortHandshake::kTwoStrobes);
  static const Assembled oneStrobe = assembleRomHarness(PortHandshake::kOneStrobe);
  const Assembled& assembled = handshake == PortHandshake::kOneStrobe ? oneStrobe : twoStrobes;
  why = assembled.why;
  return assembled.image;
}

RomBbc::RomBbc(const Bytes& image, int accessCycles, PortHandshake handshake)
    : bbc_(image, kEntry, accessCycles, handshake) {
  bbc_.beeb().memory[kLastBreak] = 1;  // power-on
  clear();
}

void RomBbc::osfile(uint8_t function, const std::string& name, uint32_t load, uint32_t exec,
                    uint32_t start, uint32_t end) {
  // Room for the calls and their names below the ROM's workspace at &0E00.
  if (calls_ >= 8 || name.size() + 1 > kNameRoom)
    throw std::length_error("the ROM harness has no room for the call");
  auto at = [](int base, int index, int size) {
    return static_cast<uint16_t>(base + index * size);
  };
  // The second call, index 1, has its block at &0512 and its name at &0610.
  uint16_t block = at(kBlocks, calls_, kBlockSize);
  uint16_t text = at(kNames, calls_, kNameRoom);
  Bytes nameBytes(name.begin(), name.end());
  // The carriage return ends the name and takes one of its 16 bytes, leaving 15 for characters.
  nameBytes.push_back(13);
  Bytes blockBytes = {static_cast<uint8_t>(text), static_cast<uint8_t>(text >> 8)};
  // Each address goes in low byte first, so &1900 becomes &00 &19 &00 &00; with the name pointer
  // that makes 18 bytes.
  for (uint32_t word : {load, exec, start, end})
    for (int shift = 0; shift < 32; shift += 8)
      blockBytes.push_back(static_cast<uint8_t>(word >> shift));
  Beeb& beeb = bbc_.beeb();
  beeb.load(text, nameBytes);
  beeb.load(block, blockBytes);
  // &EE holds the place of the result. The four zeros after it keep an empty entry behind the last
  // call, and the next call overwrites them.
  beeb.load(at(kScript, calls_, 4), {function, static_cast<uint8_t>(block),
                                     static_cast<uint8_t>(block >> 8), 0xEE, 0, 0, 0, 0});
  ++calls_;
}

void RomBbc::clear() {
  calls_ = 0;
  bbc_.beeb().load(kScript, {0, 0, 0, 0});
}

std::vector<uint8_t> RomBbc::results() const {
  std::vector<uint8_t> results;
  for (int i = 0; i < calls_; ++i) results.push_back(bbc_.beeb().memory[kScript + i * 4 + 3]);
  return results;
}

}  // namespace oxbel::kit
