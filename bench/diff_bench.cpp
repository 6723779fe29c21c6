// diff of two 80-track images, the whole command in process as oxbel-volume runs it (both read
// from the host, every file's bytes compared, the differences printed to /dev/null): the real
// 5000mstr36008.ssd (30 files) against a copy with one byte of its last file changed, and two
// .dsd images of that disc on both sides. After the runs the times are printed against their
// target (under 5 ms).
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "bench/TimesReporter.h"
#include "tests/support/Files.h"
#include "tool/VolumeTool.h"

namespace oxbel::bench {
namespace {

// The tool's status, its standard output sent to /dev/null.
int quietly(const std::vector<std::string>& args) {
  std::fflush(stdout);
  const int saved = dup(STDOUT_FILENO);
  const int null = open("/dev/null", O_WRONLY);
  dup2(null, STDOUT_FILENO);
  close(null);
  const int status = oxbel::volume::run(args);
  std::fflush(stdout);
  dup2(saved, STDOUT_FILENO);
  close(saved);
  return status;
}

// state.range(0): 0 two .ssd images, 1 two .dsd images.
void BM_DiffImages(benchmark::State& state) {
  test::TempDir dir;
  const std::string real = std::string(OXBEL_DFS_DIR) + "/5000mstr36008.ssd";
  const std::string a = dir.path() + "/a.ssd", b = dir.path() + "/b.ssd";
  std::filesystem::copy_file(real, a);
  test::Bytes bytes = test::readFile(real);
  // The last byte of the catalogue's first file (which lies last on the disc) changed.
  const size_t length = bytes[0x10C] | bytes[0x10D] << 8 | (bytes[0x10E] >> 4 & 3) << 16;
  const size_t start = (bytes[0x10F] | (bytes[0x10E] & 3) << 8) * 256;
  bytes[start + length - 1] ^= 0xFF;
  test::writeFile(b, bytes);
  std::string left = a, right = b;
  if (state.range(0) == 1) {
    left = dir.path() + "/a.dsd";
    right = dir.path() + "/b.dsd";
    if (quietly({"join", a, a, left}) != 0 || quietly({"join", b, b, right}) != 0)
      state.SkipWithError("the .dsd images were not made");
  }
  for (auto _ : state)
    if (quietly({"diff", left, right}) != 1) state.SkipWithError("diff found no difference");
  state.SetLabel(state.range(0) == 0 ? "two .ssd, 30 files each" : "two .dsd, 60 files each");
}

BENCHMARK(BM_DiffImages)->Arg(0)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DiffImages)->Arg(1)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace oxbel::bench

int main(int argc, char** argv) {
  oxbel::bench::TimesReporter reporter;
  if (!oxbel::bench::runBenchmarks(argc, argv, reporter)) return 1;
  for (const char* run : {"BM_DiffImages/0", "BM_DiffImages/1"})
    if (const auto found = reporter.times.find(run); found != reporter.times.end())
      std::printf("diff of two 80-track %s images: %.3f ms (target under 5)\n",
                  run[14] == '0' ? ".ssd" : ".dsd", found->second);
  return 0;
}
