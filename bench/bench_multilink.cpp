// Several links: the round trip of one OSBGET request and its reply between the client library
// and the real program (build/oxbel, in a child process) over TCP on loopback, with one link
// configured, and with two links of which the second has a client connected that sends
// nothing; and, for the record, with both links busy at once. Target: one link busy and one
// idle within 1.2 times the round trip with one link.
//
// OXBEL_BENCH_BASELINE may name another build of the program (an earlier version, say) that
// serves the one-link figure instead.
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <thread>

#include "bench/LinkBench.h"
#include "bench/ProgramServer.h"
#include "tests/support/ProgramDir.h"

namespace oxbel::bench {
namespace {

using Clock = std::chrono::steady_clock;

constexpr int kRounds = 7;
constexpr int kTripsPerRound = 20000;

// The program serving in dir, with the ports of its links.
class Program {
 public:
  Program(const std::string& dir, const char* program) {
    std::string seen;
    pid_ = startProgramServer(program, dir, seen, &out_);
    const std::string label = "Link device              : tcp:127.0.0.1:";
    for (size_t at = seen.find(label); at != std::string::npos; at = seen.find(label, at + 1))
      ports_.push_back(std::stoi(seen.substr(at + label.size())));
  }
  ~Program() {
    kill(pid_, SIGTERM);
    int status;
    waitpid(pid_, &status, 0);
    close(out_);
  }
  Program(const Program&) = delete;
  Program& operator=(const Program&) = delete;
  int port(size_t i) const { return ports_.at(i); }

 private:
  pid_t pid_ = -1;
  int out_ = -1;
  std::vector<int> ports_;
};

// A client with a session and the file DATA open for input.
class Machine {
 public:
  explicit Machine(int port)
      : transport_(connectTcp("127.0.0.1", std::to_string(port)), 5000), client_(transport_) {
    openSession(client_);
    client_.sendFrame(Bytes{13, 0x40});
    client_.sendFrame(std::string(":0.$.DATA"));
    Reply reply = client_.readReply();
    if (!reply.isByte() || reply.byte() == 0) throw std::runtime_error("cannot open $.DATA");
    request_ = {10, reply.byte()};
  }
  // Microseconds per round trip over one round.
  double round() {
    Clock::time_point start = Clock::now();
    for (int i = 0; i < kTripsPerRound; ++i) {
      client_.sendFrame(request_);
      client_.readReply(reply_);
      if (!reply_.isByte()) throw std::runtime_error("OSBGET failed");
    }
    return std::chrono::duration<double, std::micro>(Clock::now() - start).count() / kTripsPerRound;
  }

 private:
  FdTransport transport_;
  Client client_;
  Bytes request_;
  Reply reply_;
};

// A working directory for the program with links links, each at a free port of 127.0.0.1.
void configure(const test::ProgramDir& dir, int links) {
  test::writeFile(dir.path() + "/volumes/OxBoot/0/_doDATA",
                  Bytes(4 * kRounds * kTripsPerRound + 4096, 0x41));
  std::ofstream configuration(dir.path() + "/oxbel.cnf");
  for (int i = 0; i < links; ++i) configuration << "LinkDevice tcp:127.0.0.1:0\n";
}

int run() {
  const test::ProgramDir one;
  const test::ProgramDir two;
  configure(one, 1);
  configure(two, 2);
  const char* baseline = std::getenv("OXBEL_BENCH_BASELINE");
  Program single(one.path(), baseline != nullptr ? baseline : OXBEL_PROGRAM);
  Machine alone(single.port(0));
  alone.round();

  std::vector<double> oneLink;
  std::vector<double> busyIdle;
  std::vector<double> bothBusy;
  {
    Program twoLinks(two.path(), OXBEL_PROGRAM);
    Machine busy(twoLinks.port(0));
    Machine idle(twoLinks.port(1));  // connected, with a session and a channel, sending nothing
    busy.round();
    for (int round = 0; round < kRounds; ++round) {
      oneLink.push_back(alone.round());
      busyIdle.push_back(busy.round());
    }
    for (int round = 0; round < kRounds; ++round) {
      double other = 0;
      std::thread second([&] { other = idle.round(); });
      bothBusy.push_back(busy.round());
      second.join();
      bothBusy.back() = (bothBusy.back() + other) / 2;
    }
  }
  double ratio = median(busyIdle) / median(oneLink);
  std::printf("Round trip over TCP on loopback, %d cores, median of %d rounds of %d trips\n",
              coreCount(), kRounds, kTripsPerRound);
  std::printf(
      "  one link%s: %8.2f us\n",
      baseline != nullptr ? " (OXBEL_BENCH_BASELINE)       " : "                              ",
      median(oneLink));
  std::printf("  two links, one busy and one idle      : %8.2f us\n", median(busyIdle));
  std::printf("  two links, both busy (mean per link)  : %8.2f us\n", median(bothBusy));
  std::printf("  ratio busy-and-idle / one link        : %8.2f  (target at most 1.2: %s)\n", ratio,
              ratio <= 1.2 ? "met" : "NOT MET");
  return 0;
}

}  // namespace
}  // namespace oxbel::bench

int main() { return oxbel::bench::benchMain("bench_multilink", oxbel::bench::run); }
