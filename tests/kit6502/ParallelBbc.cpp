/*
 * Assembles 6502 programs by running 64tass in a child process, and runs them on a simulated BBC
 * whose cable leads to a server's link. send() and receive() only reserve buffers and queue steps;
 * start() writes the steps into BBC memory as 8-byte records and points the processor at the
 * program, and serve() then gives turns to the server and the processor until the cable reports a
 * stop. Results come back in the same records, so replies() must be called before clear().
 */
#include "tests/kit6502/ParallelBbc.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <iterator>
#include <stdexcept>

#include "server/Server.h"
#include "tests/support/Files.h"
#include "tests/support/RunProgram.h"

namespace oxbel::kit {
namespace {

constexpr const char* kAssembler = "/usr/bin/64tass";

struct Assembled {
  Bytes image;
  std::string why;
};

Assembled assembleHarness(PortHandshake handshake) {
  Assembled result;
  std::string source = OXBEL_SOURCE_DIR;
  result.image = assemble({"-D", std::string("LINK=\"") + parallelDriverName(handshake) + "\"",
                           "-I", source + "/rom", source + "/tests/kit6502/harness.s"},
                          result.why);
  return result;
}

}  // namespace

bool assemblerInstalled() { return access(kAssembler, X_OK) == 0; }

Bytes assemble(const std::vector<std::string>& arguments, std::string& why) {
  if (!assemblerInstalled()) {
    why = kNoAssembler;
    return {};
  }
  test::TempDir dir;
  std::string out = dir.path() + "/image.bin";
  std::vector<std::string> all = {kAssembler, "-q", "-b", "-Wall", "-Werror", "-o", out};
  all.insert(all.end(), arguments.begin(), arguments.end());
  test::ProgramResult run = test::runInChild(
      [&] {
        // execv takes writable pointers and a null at the end. They point into the strings of all,
        // which must stay unchanged until the call.
        std::vector<char*> argv;
        for (std::string& argument : all) argv.push_back(argument.data());
        argv.push_back(nullptr);
        execv(kAssembler, argv.data());
        // Reached only when execv fails; the nonzero code sends the parent down the failure path
        // below.
        std::_Exit(127);
      },
      30);
  if (run.exitCode != 0) {
    // Callers put the source file last, so all.back() names it.
    why = "64tass failed on " + all.back() + ": " + run.out + run.err;
    return {};
  }
  why.clear();
  return test::readFile(out);
}

const char* parallelDriverName(PortHandshake handshake) {
  return handshake == PortHandshake::kOneStrobe ? "parallel_onestrobe" : "parallel";
}

const Bytes& harnessImage(std::string& why, PortHandshake handshake) {
  // The first call assembles both drivers, whichever is asked for. A failure is kept too, so later
  // calls give the same empty image and reason.
  static const Assembled twoStrobes = assembleHarness(PortHandshake::kTwoStrobes);
  static const Assembled oneStrobe = assembleHarness(PortHandshake::kOneStrobe);
  const Assembled& assembled = handshake == PortHandshake::kOneStrobe ? oneStrobe : twoStrobes;
  why = assembled.why;
  return assembled.image;
}

ParallelBbc::ParallelBbc(const Bytes& image, int accessCycles, PortHandshake handshake)
    : ParallelBbc(image, kHarnessEntry, accessCycles, handshake) {}

// The cable is built on the machine and the link on the cable, so the members must stay declared
// in that order.
ParallelBbc::ParallelBbc(const Bytes& image, uint16_t entry, int accessCycles,
                         PortHandshake handshake)
    : cable_(beeb_, accessCycles), link_(cable_, 2, handshake), entry_(entry) {
  beeb_.load(kImageStart, image);
  // An entry of &8000 gives &8003. The processor is parked there until a start moves it to the
  // entry.
  auto stop = static_cast<uint16_t>(entry + 3);
  cable_.stopAt(stop);
  beeb_.cpu.pc = stop;
}

// Hands out buffers upwards from &0500, reusing none before clear(): two receives of 256 bytes get
// &0500 and &0600. A buffer may end exactly at &8000, where the image begins.
uint16_t ParallelBbc::allocate(uint32_t bytes) {
  if (next_ + bytes > kBufferEnd) throw std::length_error("the kit's BBC has no room for a frame");
  auto address = static_cast<uint16_t>(next_);
  next_ += bytes;
  return address;
}

void ParallelBbc::send(const Bytes& frame) {
  uint16_t address = allocate(static_cast<uint32_t>(frame.size()));
  beeb_.load(address, frame);
  steps_.push_back({true, address, static_cast<uint32_t>(frame.size())});
}

void ParallelBbc::send(const std::vector<Bytes>& frames) {
  for (const Bytes& frame : frames) send(frame);
}

void ParallelBbc::receive(int capacity) {
  uint16_t address = allocate(static_cast<uint32_t>(capacity));
  steps_.push_back({false, address, static_cast<uint32_t>(capacity)});
}

void ParallelBbc::clear() {
  steps_.clear();
  next_ = kFirstBuffer;
}

// A record holds the kind (1 send, 2 receive), the address, a 24-bit length and two zero bytes,
// low bytes first: a frame of &0123 bytes has length bytes &23 &01 &00.
void ParallelBbc::start() {
  uint16_t entry = kScript;
  for (const Step& step : steps_) {
    // A receive starts at length 0, and its room stays in steps_ for replies() to check against.
    uint32_t length = step.send ? step.length : 0;
    beeb_.load(entry,
               {static_cast<uint8_t>(step.send ? 1 : 2), static_cast<uint8_t>(step.address),
                static_cast<uint8_t>(step.address >> 8), static_cast<uint8_t>(length),
                static_cast<uint8_t>(length >> 8), static_cast<uint8_t>(length >> 16), 0, 0});
    entry = static_cast<uint16_t>(entry + 8);
  }
  beeb_.memory[entry] = 0;
  beeb_.memory[kStatus] = kRunning;
  beeb_.cpu.pc = entry_;
}

ParallelBbc::Status ParallelBbc::run(Server& server) {
  start();
  return serve(server);
}

ParallelBbc::Status ParallelBbc::runProgram(Server& server) {
  startProgram();
  return serve(server);
}

void ParallelBbc::startProgram() {
  beeb_.memory[kStatus] = kRunning;
  beeb_.cpu.pc = entry_;
  cable_.stopAtCycle(beeb_.cpu.cycles() + 20 * static_cast<uint64_t>(Beeb::kClockHz));
}

// The limit is set from the present cycle count, as the count runs on from one run to the next.
ParallelBbc::Status ParallelBbc::serve(Server& server) {
  // The server serves a request once ACK is low; between requests the BBC runs on by itself in
  // short steps (the serving loop's polls, which sleep when idle, would make a BBC that waits
  // out a time-out take minutes). A run ends after 20 seconds of the BBC's time.
  cable_.stopAtCycle(beeb_.cpu.cycles() + 20 * static_cast<uint64_t>(Beeb::kClockHz));
  while (!cable_.stopped()) {
    if (!beeb_.via.cb2High())
      server.serveRequest();
    else
      cable_.runBbc(kIdleStep);
  }
  return status();
}

ParallelBbc::Status ParallelBbc::runAlone(uint64_t cycles) {
  start();
  // Lifts the limit an earlier run may have left, which could cut this one short.
  cable_.stopAtCycle(UINT64_MAX);
  cable_.runBbc(cycles);
  return status();
}

std::vector<Reply> ParallelBbc::replies() const {
  std::vector<Reply> replies;
  uint16_t entry = kScript;
  for (const Step& step : steps_) {
    // Sends give no reply, but their records still take 8 bytes, so entry advances for them too.
    if (!step.send) {
      const uint8_t* at = &beeb_.memory[entry];
      uint32_t length = at[3] | at[4] << 8 | static_cast<uint32_t>(at[5]) << 16;
      // Checked before the copy, which would otherwise take in bytes beyond this reply's buffer.
      if (length > step.length) throw std::length_error("a reply larger than its room");
      Reply reply;
      reply.type = at[6];
      reply.data.assign(beeb_.memory.begin() + step.address,
                        beeb_.memory.begin() + step.address + length);
      replies.push_back(reply);
    }
    entry = static_cast<uint16_t>(entry + 8);
  }
  return replies;
}

}  // namespace oxbel::kit
