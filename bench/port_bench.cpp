// The byte handshake over a simulated parallel port whose client answers at once: register
// accesses and processor time per byte each way, against the protocol's minimum of 7 accesses
// (two status reads, or one status read and one data access, and four control writes). And the
// idle cost: the processor time that idle pending() calls in the serving loop's pattern use,
// against the target of 2% of one core, with the delay before a new request is seen.
//
// The idle measure runs 10 seconds; OXBEL_IDLE_SECONDS or --idle_seconds=N shortens it.
#include <benchmark/benchmark.h>
#include <sys/resource.h>
#include <time.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "app/ServingConsole.h"
#include "link/PortLink.h"
#include "tests/support/SimulatedPort.h"

namespace {

using namespace oxbel;
using Clock = std::chrono::steady_clock;

constexpr int kFrameBytes = 4096;
constexpr double kProtocolMinimum = 7;
double idleSeconds = 10;

double threadCpuNs() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return t.tv_sec * 1e9 + t.tv_nsec;
}

double processCpuSeconds() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  auto seconds = [](const timeval& t) { return t.tv_sec + t.tv_usec / 1e6; };
  return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

std::vector<uint8_t> requestFrame() {
  // sync, long length 4096 (L = 0, then 00 10 00), data
  std::vector<uint8_t> frame = {0x55, 0x00, 0x00, 0x10, 0x00};
  for (int i = 0; i < kFrameBytes; ++i) frame.push_back(static_cast<uint8_t>(i * 7));
  return frame;
}

void reportPerByte(benchmark::State& state, uint64_t accesses, uint64_t frames,
                   uint64_t overheadPerFrame, uint64_t wireBytesPerFrame, double cpuNs) {
  double wireBytes = static_cast<double>(frames * wireBytesPerFrame);
  state.counters["accesses_per_byte"] =
      static_cast<double>(accesses - frames * overheadPerFrame) / wireBytes;
  state.counters["protocol_minimum"] = kProtocolMinimum;
  state.counters["turnaround_per_frame"] = static_cast<double>(overheadPerFrame);
  state.counters["cpu_ns_per_byte"] = cpuNs / wireBytes;
  state.SetBytesProcessed(static_cast<int64_t>(wireBytes));
}

// A frame of 4096 data bytes from the client. Each frame also costs two accesses (data := 0xFF,
// control := 0x20) before its first byte; they are counted apart.
void BM_PortReceive(benchmark::State& state) {
  SimulatedPort port(false);
  PortLink link(port, 5);
  link.reset();
  std::vector<uint8_t> frame = requestFrame();
  std::vector<uint8_t> buffer(kFrameBytes);
  uint64_t start = port.accessCount();
  uint64_t frames = 0;
  double cpuStart = threadCpuNs();
  for (auto _ : state) {
    port.clientSends(frame);
    benchmark::DoNotOptimize(link.receive(buffer.data(), kFrameBytes));
    ++frames;
  }
  double cpuNs = threadCpuNs() - cpuStart;
  reportPerByte(state, port.accessCount() - start, frames, 2, frame.size(), cpuNs);
}
BENCHMARK(BM_PortReceive);

// A long data reply of 4096 bytes (7 bytes of sync, type and length before the data). The
// turnaround costs four accesses a frame: the lines out before it, back in after it.
void BM_PortSend(benchmark::State& state) {
  SimulatedPort port(false);
  PortLink link(port, 5);
  link.reset();
  std::vector<uint8_t> data(kFrameBytes, 0x5A);
  uint64_t start = port.accessCount();
  uint64_t frames = 0;
  double cpuStart = threadCpuNs();
  for (auto _ : state) {
    link.send(data.data(), kReplyLongData, kFrameBytes);
    benchmark::DoNotOptimize(port.takeReceived());
    ++frames;
  }
  double cpuNs = threadCpuNs() - cpuStart;
  reportPerByte(state, port.accessCount() - start, frames, 4, 7 + kFrameBytes, cpuNs);
}
BENCHMARK(BM_PortSend);

// Leaves the link idle for a while, so that pending() is past its spin phase.
void idleFor(PortLink& link, Clock::duration duration) {
  for (Clock::time_point end = Clock::now() + duration; Clock::now() < end;) {
    for (int i = 0; i < 1000 && Clock::now() < end; ++i) link.pending();
  }
}

void BM_PortIdle(benchmark::State& state) {
  for (auto _ : state) {
    SimulatedPort port(false);
    PortLink link(port, 5);
    link.reset();
    idleFor(link, std::chrono::milliseconds(50));

    // The serving loop's pattern: 1000 pending() calls, then one look at the keyboard.
    double cpuStart = processCpuSeconds();
    Clock::time_point wallStart = Clock::now();
    auto duration = std::chrono::duration<double>(idleSeconds);
    uint64_t calls = 0;
    while (Clock::now() - wallStart < duration) {
      for (int i = 0; i < 1000; ++i) {
        if (link.pending()) std::abort();
        ++calls;
      }
      if (stopRequested()) break;
    }
    double wall = std::chrono::duration<double>(Clock::now() - wallStart).count();
    double percent = 100 * (processCpuSeconds() - cpuStart) / wall;

    // How soon an idle link sees a request that arrives at a moment it cannot foresee.
    double worstMs = 0;
    double totalMs = 0;
    constexpr int kSamples = 20;
    std::vector<uint8_t> frame = {0x55, 0x01, 0x42};
    uint8_t buffer[4];
    for (int i = 0; i < kSamples; ++i) {
      idleFor(link, std::chrono::milliseconds(40));
      Clock::time_point arrives = Clock::now() + std::chrono::microseconds(300 + 237 * i);
      port.clientSends(frame, arrives);
      while (!link.pending()) {
      }
      double lateMs = std::chrono::duration<double, std::milli>(Clock::now() - arrives).count();
      worstMs = std::max(worstMs, lateMs);
      totalMs += lateMs;
      link.receive(buffer, sizeof buffer);
    }

    // The floor: a loop that does nothing but sleep a millisecond at a time.
    double floorCpuStart = processCpuSeconds();
    Clock::time_point floorStart = Clock::now();
    auto floorDuration = std::chrono::duration<double>(std::min(idleSeconds, 2.0));
    timespec millisecond{0, 1000000};
    while (Clock::now() - floorStart < floorDuration) nanosleep(&millisecond, nullptr);
    double floorWall = std::chrono::duration<double>(Clock::now() - floorStart).count();
    double floorPercent = 100 * (processCpuSeconds() - floorCpuStart) / floorWall;

    state.counters["cpu_percent_of_core"] = percent;
    state.counters["bare_1ms_sleep_percent"] = floorPercent;
    state.counters["target_percent"] = 2;
    state.counters["idle_seconds"] = wall;
    state.counters["pending_calls"] = static_cast<double>(calls);
    state.counters["pickup_ms_mean"] = totalMs / kSamples;
    state.counters["pickup_ms_worst"] = worstMs;
    std::printf(
        "idle on the simulated parallel port: %.2f%% of one core over %.1f s (target under "
        "2%%; a bare 1 ms sleep loop: %.2f%%); a new request seen after %.3f ms on average, "
        "%.3f ms at worst (target 1 ms)\n",
        percent, wall, floorPercent, totalMs / kSamples, worstMs);
  }
}
BENCHMARK(BM_PortIdle)->Iterations(1)->UseRealTime()->Unit(benchmark::kSecond);

}  // namespace

int main(int argc, char** argv) {
  if (const char* env = std::getenv("OXBEL_IDLE_SECONDS")) idleSeconds = std::atof(env);
  // Our own flag is taken out before the library sees the rest.
  int kept = 1;
  for (int i = 1; i < argc; ++i) {
    if (std::strncmp(argv[i], "--idle_seconds=", 15) == 0)
      idleSeconds = std::atof(argv[i] + 15);
    else
      argv[kept++] = argv[i];
  }
  argc = kept;
  if (idleSeconds <= 0) idleSeconds = 10;
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
