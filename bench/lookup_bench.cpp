// Name lookups against the size of the drive directory: an OSFILE read-info of a present and of
// a missing name, and a save of a new file, in drives of 10 and of 10,000 files (each with its
// sidecar), served in process through real frames on the in-memory link. After the runs, the
// time in the large drive over the time in the small one is printed for each.
//
// The saves run with the forcing of files to the disc deferred, as during an unpack, so that the
// figure is the server's own work on the directory and not the disc's latency.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <memory>
#include <set>
#include <stdexcept>
#include <string>

#include "bench/TimesReporter.h"
#include "client/Client.h"
#include "tests/support/Rig.h"

namespace oxbel::bench {
namespace {

using test::Bytes;

constexpr int kSmall = 10;
constexpr int kLarge = 10000;

// A started rig with a session, its drive 0 holding files F0 to F(n-1), each with a sidecar.
class Drive {
 public:
  explicit Drive(int files) {
    for (int i = 0; i < files; ++i) {
      std::string path = test::hostFile(rig_, "F" + std::to_string(i));
      test::writeFile(path, Bytes{1, 2, 3});
      test::writeSidecar(path, 0x1900, 0x8023, 0);
    }
    if (!rig_.openSession()) throw std::runtime_error("the server did not start a session");
    rig_.server().setDeferredSync(true);
  }

  // OSFILE read-info; the object type of the reply.
  int readInfo(const test::Frames& request) {
    rig_.serve(request);
    client().readReply();
    return client().readReply().byte();
  }
  bool save(const test::Frames& request) {
    rig_.serve(request);
    return client().readReply().data.size() == 16 && client().readReply().byte() == 1;
  }
  bool remove(const test::Frames& request) {
    rig_.serve(request);
    client().readReply();
    return client().readReply().byte() == 1;
  }

 private:
  Client& client() { return rig_.client(); }

  test::Rig rig_;
};

void BM_ReadInfoPresent(benchmark::State& state) {
  Drive drive(static_cast<int>(state.range(0)));
  const test::Frames request =
      test::req::osfileReadInfo(":0.$.F" + std::to_string(state.range(0) / 2));
  for (auto _ : state)
    if (drive.readInfo(request) != 1) state.SkipWithError("the file was not found");
}
BENCHMARK(BM_ReadInfoPresent)->Arg(kSmall)->Arg(kLarge);

void BM_ReadInfoMissing(benchmark::State& state) {
  Drive drive(static_cast<int>(state.range(0)));
  const test::Frames request = test::req::osfileReadInfo(":0.$.MISSING");
  for (auto _ : state)
    if (drive.readInfo(request) != 0) state.SkipWithError("a missing file was found");
}
BENCHMARK(BM_ReadInfoMissing)->Arg(kSmall)->Arg(kLarge);

// Each save makes a new file, which is deleted again outside the timing so that the drive keeps
// its size.
void BM_SaveNew(benchmark::State& state) {
  Drive drive(static_cast<int>(state.range(0)));
  const test::Frames save = test::req::osfileSave(":0.$.NEW", 0x1900, 0x8023, Bytes{7, 8, 9});
  const test::Frames remove = test::req::osfileDelete(":0.$.NEW");
  for (auto _ : state) {
    if (!drive.save(save)) state.SkipWithError("the save failed");
    state.PauseTiming();
    if (!drive.remove(remove)) state.SkipWithError("the delete failed");
    state.ResumeTiming();
  }
}
BENCHMARK(BM_SaveNew)->Arg(kSmall)->Arg(kLarge);

}  // namespace
}  // namespace oxbel::bench

int main(int argc, char** argv) {
  oxbel::bench::TimesReporter reporter;
  if (!oxbel::bench::runBenchmarks(argc, argv, reporter)) return 1;
  for (const char* name : {"BM_ReadInfoPresent", "BM_ReadInfoMissing", "BM_SaveNew"}) {
    auto small =
        reporter.times.find(std::string(name) + "/" + std::to_string(oxbel::bench::kSmall));
    auto large =
        reporter.times.find(std::string(name) + "/" + std::to_string(oxbel::bench::kLarge));
    if (small == reporter.times.end() || large == reporter.times.end()) continue;
    std::printf("%-20s %d/%d files: %.2f (target 1.5 or less)\n", name + 3, oxbel::bench::kLarge,
                oxbel::bench::kSmall, large->second / small->second);
  }
  return 0;
}
