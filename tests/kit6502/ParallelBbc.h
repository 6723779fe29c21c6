// The test kit's BBC on the parallel cable: the harness program (harness.s, with the ROM's
// parallel link driver) assembled by 64tass and run on a Beeb whose user port is joined by the
// cable to the server's own PortLink. A test gives it the frames to send and the replies to
// receive, as the ROM would, and runs it against a server that serves that link.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "client/Client.h"
#include "link/PortLink.h"
#include "tests/kit6502/Beeb.h"
#include "tests/kit6502/Cable.h"

namespace oxbel {
class Server;
}

namespace oxbel::kit {

using Bytes = std::vector<uint8_t>;

// Debian's 64tass, which assembles the BBC's code; the tests skip without it, saying this.
bool assemblerInstalled();
inline constexpr const char* kNoAssembler = "64tass is not installed (sudo apt-get install 64tass)";

// Runs 64tass (-b, all warnings as errors) on the arguments; the image, or empty with the reason
// (64tass missing, or what it said) in why.
Bytes assemble(const std::vector<std::string>& arguments, std::string& why);

// The ROM's -D LINK for the parallel driver of a handshake.
const char* parallelDriverName(PortHandshake handshake);

// The harness's memory image from &8000 with the driver of a handshake, assembled once; empty
// when it cannot be, with the reason (64tass missing, or what it said) in why.
const Bytes& harnessImage(std::string& why, PortHandshake handshake = PortHandshake::kTwoStrobes);

class ParallelBbc {
 public:
  // The status the harness leaves: the script done, or a byte that timed out.
  // (The ROM harness gives kRaisedError when the ROM raised an error.)
  enum Status : uint8_t {
    kDone = 0,
    kSendTimedOut = 1,
    kReceiveTimedOut = 2,
    kRaisedError = 3,
    kRunning = 0xEE
  };

  // accessCycles: the BBC's cycles per access the server makes to its port (see Cable); the
  // server's link speaks handshake, which the image's driver must speak too.
  ParallelBbc(const Bytes& image, int accessCycles = 2,
              PortHandshake handshake = PortHandshake::kTwoStrobes);
  // Another program than the harness (the ROM harness, say), from &8000 on: entered at entry,
  // it loops at entry + 3 once it is done, with its status at the harness's address.
  ParallelBbc(const Bytes& image, uint16_t entry, int accessCycles = 2,
              PortHandshake handshake = PortHandshake::kTwoStrobes);

  // The script: request frames (their data; the harness adds the sync and length) and reply
  // frames to receive, each into room for capacity bytes, in the order given.
  void send(const Bytes& frame);
  void send(const std::vector<Bytes>& frames);
  void receive(int capacity = 256);
  // The frames' data through the driver's block routines rather than a call a byte.
  void useBlocks(bool blocks) { beeb_.memory[kBlocks] = blocks ? 1 : 0; }
  // Interrupts enabled, with the MOS's 100 Hz tick and a handler like its own, instead of
  // disabled as the ROM runs an exchange.
  void useInterrupts(bool interrupts) {
    beeb_.memory[kInterrupts] = interrupts ? 1 : 0;
    if (interrupts) beeb_.startTick();
  }
  // Forgets the script and its frames, for the next run.
  void clear();

  // Runs the script against server, which must serve link(); the harness's status (kRunning
  // when it had not ended after 20 seconds of the BBC's time).
  Status run(Server& server);
  // Runs the program from its entry against server, with what the test has put in memory,
  // as run() runs the script.
  Status runProgram(Server& server);
  // Starts the program with nobody serving the port: the test plays the far end itself through
  // link() or cable(), and status() then tells how the program ended. It stops after 20 seconds
  // of the BBC's time.
  void startProgram();
  Status status() const { return static_cast<Status>(beeb_.memory[kStatus]); }
  // Runs the script with nobody serving the port, for at most cycles.
  Status runAlone(uint64_t cycles);

  // The replies received by the last run, in order.
  std::vector<Reply> replies() const;
  uint64_t cycles() const { return beeb_.cpu.cycles(); }

  Link& link() { return link_; }
  Cable& cable() { return cable_; }
  Beeb& beeb() { return beeb_; }
  const Beeb& beeb() const { return beeb_; }

 private:
  struct Step {
    bool send;
    uint16_t address;
    uint32_t length;  // a send's length, a receive's room
  };
  void start();
  Status serve(Server& server);
  uint16_t allocate(uint32_t bytes);

  Beeb beeb_;
  Cable cable_;
  PortLink link_;
  std::vector<Step> steps_;
  uint32_t next_ = kFirstBuffer;
  static constexpr uint16_t kScript = 0x0400;
  static constexpr uint16_t kStatus = 0x03F0;
  static constexpr uint16_t kBlocks = 0x03F1;
  static constexpr uint16_t kInterrupts = 0x03F2;
  static constexpr uint32_t kFirstBuffer = 0x0500;
  static constexpr uint32_t kBufferEnd = 0x8000;
  static constexpr uint16_t kHarnessEntry = 0x8000;
  static constexpr uint16_t kImageStart = 0x8000;
  uint16_t entry_;
  // The BBC's cycles between two looks at ACK while no request is being served.
  static constexpr uint64_t kIdleStep = 16;
};

}  // namespace oxbel::kit
