// Round trip: one OSBGET request (the frame 55 02 0A C, C the channel) and its one-byte reply
// (AA AA 55 81 B) between the client library and the server over TCP on loopback, against a
// raw TCP ping-pong of the same byte counts between the same two kinds of endpoint: a client
// thread with the library's transport, and a server thread on its own socket. Target: the
// ratio at most 1.3.
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>

#include "bench/LinkBench.h"

namespace oxbel::bench {
namespace {

using Clock = std::chrono::steady_clock;

constexpr int kRounds = 7;
constexpr int kTripsPerRound = 20000;
constexpr uint8_t kRequest[] = {0x55, 0x02, 0x0A, 0xA0};
constexpr size_t kReplyBytes = 5;

// The raw peer: answers every 4 bytes it receives with 5.
void pingPong(int fd) {
  uint8_t request[sizeof kRequest];
  const uint8_t reply[kReplyBytes] = {0xAA, 0xAA, 0x55, 0x81, 0x41};
  for (;;) {
    size_t got = 0;
    while (got < sizeof request) {
      ssize_t n = recv(fd, request + got, sizeof request - got, 0);
      if (n <= 0) return;
      got += static_cast<size_t>(n);
    }
    if (send(fd, reply, sizeof reply, MSG_NOSIGNAL) != static_cast<ssize_t>(sizeof reply)) return;
  }
}

double microsecondsPerTrip(Clock::time_point start) {
  return std::chrono::duration<double, std::micro>(Clock::now() - start).count() / kTripsPerRound;
}

int run() {
  test::Rig rig;
  // Enough bytes that no read of the run meets the end of the file.
  test::writeFile(test::hostFile(rig, "DATA"), Bytes(2 * kRounds * kTripsPerRound + 4096, 0x41));
  test::TcpServing server(rig);
  FdTransport oxbelTransport(connectTcp("127.0.0.1", server.port()), 5000);
  Client client(oxbelTransport);
  openSession(client);
  test::sendRequest(client, test::req::osfindOpenInput(":0.$.DATA"));
  Reply reply = client.readReply();
  if (!reply.isByte() || reply.byte() == 0) throw std::runtime_error("cannot open $.DATA");
  const Bytes request = test::req::osbget(reply.byte())[0];

  RawPeer peer(pingPong);
  FdTransport rawTransport(connectTcp("127.0.0.1", std::to_string(peer.port())), 5000);
  uint8_t rawReply[kReplyBytes];

  auto oxbelRound = [&] {
    Clock::time_point start = Clock::now();
    for (int i = 0; i < kTripsPerRound; ++i) {
      client.sendFrame(request);
      client.readReply(reply);
      if (!reply.isByte()) throw std::runtime_error("OSBGET failed");
    }
    return microsecondsPerTrip(start);
  };
  auto rawRound = [&] {
    Clock::time_point start = Clock::now();
    for (int i = 0; i < kTripsPerRound; ++i) {
      rawTransport.write(kRequest, sizeof kRequest);
      rawTransport.read(rawReply, sizeof rawReply);
    }
    return microsecondsPerTrip(start);
  };

  // Warm-up, then rounds taken in turn so that both see the same state of the machine.
  oxbelRound();
  rawRound();
  std::vector<double> oxbel;
  std::vector<double> raw;
  for (int round = 0; round < kRounds; ++round) {
    oxbel.push_back(oxbelRound());
    raw.push_back(rawRound());
  }
  double ratio = median(oxbel) / median(raw);
  std::printf("Round trip over TCP on loopback, %d cores, median of %d rounds of %d trips\n",
              coreCount(), kRounds, kTripsPerRound);
  std::printf("  OSBGET request and reply (client library, server) : %8.2f us\n", median(oxbel));
  std::printf("  raw TCP ping-pong, 4 bytes out, 5 back            : %8.2f us\n", median(raw));
  std::printf(
      "  ratio                                             : %8.2f  (target at most 1.3: %s)\n",
      ratio, ratio <= 1.3 ? "met" : "NOT MET");
  return 0;
}

}  // namespace
}  // namespace oxbel::bench

int main() { return oxbel::bench::benchMain("bench_roundtrip", oxbel::bench::run); }
