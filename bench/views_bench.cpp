// Listing and tokenising BBC BASIC against reading the file: the largest real program of the
// disc images, and programs of 16 KB and 32 KB made of the real programs' lines renumbered.
// After the runs, the time of each at 32 KB (target: under 1 ms) and its ratio to 16 KB
// (target: 2.2 or less, as a linear cost gives 2) are printed.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "bench/TimesReporter.h"
#include "tests/support/ProgramDir.h"
#include "tests/views/RealPrograms.h"
#include "views/Basic.h"

namespace oxbel::bench {
namespace {

using Bytes = std::vector<uint8_t>;

const std::vector<test::RealProgram>& programs() {
  static const std::vector<test::RealProgram> all = test::realPrograms(OXBEL_DFS_DIR);
  if (all.empty()) throw std::runtime_error("no BASIC programs in " OXBEL_DFS_DIR);
  return all;
}

constexpr size_t kBlock = 16384;

// The largest real program when size is 0; otherwise a block of 16 KB of the lines of every
// real program in turn, repeated to size (so that 32 KB holds the same lines as 16 KB twice),
// every line numbered anew: 10, 20, ...
Bytes programOf(size_t size) {
  if (size == 0) {
    const Bytes* largest = &programs()[0].bytes;
    for (const test::RealProgram& program : programs())
      if (program.bytes.size() > largest->size()) largest = &program.bytes;
    return *largest;
  }
  std::vector<Bytes> block;
  size_t blockSize = 0;
  while (blockSize < kBlock) {
    for (const test::RealProgram& program : programs()) {
      const Bytes& b = program.bytes;
      for (size_t at = 0; b[at + 1] != 0xFF && blockSize < kBlock; at += b[at + 3]) {
        block.emplace_back(b.begin() + static_cast<long>(at),
                           b.begin() + static_cast<long>(at + b[at + 3]));
        blockSize += b[at + 3];
      }
    }
  }
  Bytes out;
  unsigned number = 10;
  for (size_t copy = 0; copy < size / kBlock; ++copy) {
    for (const Bytes& line : block) {
      out.insert(out.end(), line.begin(), line.end());
      out[out.size() - line.size() + 1] = static_cast<uint8_t>(number >> 8);
      out[out.size() - line.size() + 2] = static_cast<uint8_t>(number & 0xFF);
      number += 10;
    }
  }
  out.push_back(0x0D);
  out.push_back(0xFF);
  return out;
}

// Reading the program's file whole, as the commands do before they show it.
void BM_Read(benchmark::State& state) {
  const Bytes program = programOf(static_cast<size_t>(state.range(0)));
  test::ProgramDir dir;
  const std::string path = dir.path() + "/PROGRAM";
  std::ofstream(path, std::ios::binary)
      .write(reinterpret_cast<const char*>(program.data()),
             static_cast<std::streamsize>(program.size()));
  Bytes data(program.size());
  for (auto _ : state) {
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0 || read(fd, data.data(), data.size()) != static_cast<ssize_t>(data.size()))
      state.SkipWithError("the read failed");
    close(fd);
    benchmark::DoNotOptimize(data.data());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * program.size()));
  state.SetLabel(std::to_string(program.size()) + " bytes");
}

void BM_List(benchmark::State& state) {
  const Bytes program = programOf(static_cast<size_t>(state.range(0)));
  for (auto _ : state) {
    views::BasicListing listing = views::listBasic(program);
    if (!listing) state.SkipWithError("the program did not list");
    benchmark::DoNotOptimize(listing.text.data());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * program.size()));
  state.SetLabel(std::to_string(program.size()) + " bytes");
}

void BM_Tokenise(benchmark::State& state) {
  const Bytes program = programOf(static_cast<size_t>(state.range(0)));
  const std::string listing = views::listBasic(program).text;
  for (auto _ : state) {
    views::Tokenised tokenised = views::tokenise(listing);
    if (tokenised.bytes != program) state.SkipWithError("the round trip was not exact");
    benchmark::DoNotOptimize(tokenised.bytes.data());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * program.size()));
  state.SetLabel(std::to_string(program.size()) + " bytes");
}

BENCHMARK(BM_Read)->Arg(0)->Arg(16384)->Arg(32768)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_List)->Arg(0)->Arg(16384)->Arg(32768)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Tokenise)->Arg(0)->Arg(16384)->Arg(32768)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace oxbel::bench

int main(int argc, char** argv) {
  oxbel::bench::TimesReporter reporter;
  if (!oxbel::bench::runBenchmarks(argc, argv, reporter)) return 1;
  for (const char* name : {"BM_Read", "BM_List", "BM_Tokenise"}) {
    const std::string base = name;
    auto half = reporter.times.find(base + "/16384");
    auto full = reporter.times.find(base + "/32768");
    if (half == reporter.times.end() || full == reporter.times.end()) continue;
    // Real times are in the benchmarks' unit, microseconds.
    std::printf(
        "%s of 32 KB: %.3f ms (target under 1); 32 KB over 16 KB: %.2f (target 2.2 or "
        "less)\n",
        name + 3, full->second / 1000.0, full->second / half->second);
  }
  return 0;
}
