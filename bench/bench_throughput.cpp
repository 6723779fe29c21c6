// Throughput: an OSFILE load of a 16 MB file (16,777,215 bytes, the most one frame carries)
// over TCP on loopback, from the request to the last byte of the data reply, against a raw
// transfer of as many bytes over a loopback socket to the same kind of client (the client
// library's transport reading into one buffer). Target: at least 50% of raw.
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <functional>

#include "bench/LinkBench.h"

namespace oxbel::bench {
namespace {

using Clock = std::chrono::steady_clock;

constexpr int kRounds = 5;
constexpr int kTransfersPerChild = 3;
constexpr size_t kFileBytes = 0xFFFFFF;

// The raw peer: for every byte it receives, sends data (kFileBytes) from memory.
void bulk(int fd, const Bytes& data) {
  uint8_t request;
  while (recv(fd, &request, 1, 0) == 1) {
    size_t sent = 0;
    while (sent < data.size()) {
      ssize_t n = send(fd, data.data() + sent, data.size() - sent, MSG_NOSIGNAL);
      if (n <= 0) break;
      sent += static_cast<size_t>(n);
    }
  }
}

double megabytesPerSecond(Clock::time_point start) {
  double seconds = std::chrono::duration<double>(Clock::now() - start).count();
  return static_cast<double>(kFileBytes) / seconds / 1e6;
}

// A warm-up, then kTransfersPerChild timed transfers: their median rate.
double medianRate(const std::function<double()>& transfer) {
  transfer();
  std::vector<double> rates;
  for (int i = 0; i < kTransfersPerChild; ++i) rates.push_back(transfer());
  return median(rates);
}

// Each measure runs in a child process of its own, as the two ends of a real link would be
// separate processes: in one address space the buffers of both measures would share the
// caches and the page tables, and whichever ran second would pay for the first one's memory.
// The child sends back the rate that measure gives.
double measureInChild(const std::function<double()>& measure) {
  int result[2];
  if (pipe(result) != 0) throw std::runtime_error("no pipe");
  pid_t pid = fork();
  if (pid == 0) {
    double rate = 0;
    try {
      rate = measure();
    } catch (const std::exception& error) {
      std::fprintf(stderr, "bench_throughput: %s\n", error.what());
    }
    ssize_t ignored = write(result[1], &rate, sizeof rate);
    (void)ignored;
    _exit(0);
  }
  close(result[1]);
  double rate = 0;
  bool got = read(result[0], &rate, sizeof rate) == sizeof rate;
  close(result[0]);
  int status;
  waitpid(pid, &status, 0);
  if (!got || rate == 0) throw std::runtime_error("a measure failed");
  return rate;
}

double oxbelRate(test::Rig& rig) {
  return measureInChild([&rig] {
    test::TcpServing server(rig);
    FdTransport transport(connectTcp("127.0.0.1", server.port()), 5000);
    Client client(transport);
    openSession(client);
    const test::Frames load = test::req::osfileLoad(":0.$.BIG");
    Reply block;
    Reply type;
    Reply data;
    return medianRate([&] {
      Clock::time_point start = Clock::now();
      test::sendRequest(client, load);
      client.readReply(block);
      client.readReply(type);
      client.readReply(data);
      if (type.byte() != 1 || data.data.size() != kFileBytes) throw std::runtime_error("no load");
      return megabytesPerSecond(start);
    });
  });
}

double rawRate() {
  return measureInChild([] {
    const Bytes file(kFileBytes, 0x5A);
    RawPeer peer([&file](int fd) { bulk(fd, file); });
    FdTransport transport(connectTcp("127.0.0.1", std::to_string(peer.port())), 5000);
    Bytes data(kFileBytes);
    const uint8_t go = 1;
    return medianRate([&] {
      Clock::time_point start = Clock::now();
      transport.write(&go, 1);
      transport.read(data.data(), data.size());
      return megabytesPerSecond(start);
    });
  });
}

int run() {
  test::Rig rig;
  test::writeFile(test::hostFile(rig, "BIG"), Bytes(kFileBytes, 0x5A));
  // Measures taken in turn, so that both see the same state of the machine.
  std::vector<double> oxbel;
  std::vector<double> raw;
  for (int round = 0; round < kRounds; ++round) {
    oxbel.push_back(oxbelRate(rig));
    raw.push_back(rawRate());
  }
  double share = median(oxbel) / median(raw);
  std::printf(
      "Throughput over TCP on loopback, %d cores, median of %d x %d transfers of %zu bytes\n",
      coreCount(), kRounds, kTransfersPerChild, kFileBytes);
  std::printf("  OSFILE load (client library, server)  : %8.0f MB/s\n", median(oxbel));
  std::printf("  raw transfer over a loopback socket   : %8.0f MB/s\n", median(raw));
  std::printf("  share of raw                          : %7.0f%%   (target at least 50%%: %s)\n",
              share * 100, share >= 0.5 ? "met" : "NOT MET");
  return 0;
}

}  // namespace
}  // namespace oxbel::bench

int main() { return oxbel::bench::benchMain("bench_throughput", oxbel::bench::run); }
