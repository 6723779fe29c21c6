// MMB files and whole discs: listing a file of 511 discs (its header read under the file's
// lock), checking a full 80-track image read from the host (the real 5000mstr36008.ssd, 30
// files), and putting a 200 KB disc into an MMB of 511 discs, written in place through the
// journal against the whole 100 MB file replaced atomically, each forced to the disc. After the
// runs the listing's and the check's times are printed against their targets (under 10 ms and
// under 5 ms), and the in-place put against the whole replacement.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "bench/TimesReporter.h"
#include "dfs/DfsImage.h"
#include "dfs/Disc.h"
#include "host/HostFiles.h"
#include "tests/support/Files.h"
#include "volumes/MmbFile.h"

namespace oxbel::bench {
namespace {

using test::Bytes;
namespace mmb = dfs::mmb;

// An MMB of 511 discs, every one holding a formatted blank with a title of its own.
std::string fullMmb(const test::TempDir& dir) {
  const std::string path = dir.path() + "/bench.mmb";
  volumes::MmbFile file(path);
  if (!file.create(mmb::kMaxDiscs).empty()) return {};
  for (int disc = 0; disc < mmb::kMaxDiscs; ++disc)
    if (!file.putDisc(disc, dfs::blankImage(false, 80, "DISC" + std::to_string(disc)), false)
             .empty())
      return {};
  return path;
}

void BM_ListMmb(benchmark::State& state) {
  test::TempDir dir;
  const std::string path = fullMmb(dir);
  if (path.empty()) state.SkipWithError("the MMB was not made");
  volumes::MmbFile file(path);
  for (auto _ : state) {
    mmb::Header header;
    if (!file.list(header).empty() || header.slots.size() != mmb::kMaxDiscs)
      state.SkipWithError("the MMB did not list");
    benchmark::DoNotOptimize(header.slots.data());
  }
  state.SetLabel("511 discs");
}

void BM_CheckImage(benchmark::State& state) {
  const std::string path = std::string(OXBEL_DFS_DIR) + "/5000mstr36008.ssd";
  for (auto _ : state) {
    std::ifstream in(path, std::ios::binary);
    const Bytes bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (bytes.size() != dfs::kSingleSidedMax) state.SkipWithError("the image was not read");
    const dfs::Disc disc(bytes, false);
    benchmark::DoNotOptimize(disc.problems());
  }
  state.SetLabel("80 tracks, 30 files");
}

// state.range(0): 0 in place, 1 the whole file replaced.
void BM_PutDisc(benchmark::State& state) {
  test::TempDir dir;
  const std::string path = dir.path() + "/bench.mmb";
  volumes::MmbFile file(path);
  if (!file.create(mmb::kMaxDiscs).empty()) state.SkipWithError("the MMB was not made");
  const Bytes image = dfs::blankImage(false, 80, "PUT");
  static const std::string kNoTree;
  host::SharedFiles shared;
  host::HostFiles files(shared, kNoTree, kNoTree);
  int disc = 0;
  for (auto _ : state) {
    disc = (disc + 1) % mmb::kMaxDiscs;
    if (state.range(0) == 0) {
      if (!file.putDisc(disc, image, false).empty()) state.SkipWithError("the put failed");
      continue;
    }
    Bytes whole;
    if (!files.readWhole(path, whole, 0xFFFFFFFF)) state.SkipWithError("the read failed");
    std::copy(image.begin(), image.end(), whole.begin() + static_cast<long>(mmb::discOffset(disc)));
    const auto entry = mmb::entryOf(image.data(), mmb::kReadWrite);
    std::copy(entry.begin(), entry.end(), whole.begin() + mmb::entryOffset(disc));
    if (!files.replace(path, whole.data(), static_cast<uint32_t>(whole.size())))
      state.SkipWithError("the replacement failed");
  }
  state.SetLabel(state.range(0) == 0 ? "in place" : "whole file replaced");
}

BENCHMARK(BM_ListMmb)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CheckImage)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PutDisc)->Arg(0)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PutDisc)->Arg(1)->Iterations(5)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace oxbel::bench

int main(int argc, char** argv) {
  oxbel::bench::TimesReporter reporter;
  if (!oxbel::bench::runBenchmarks(argc, argv, reporter)) return 1;
  const auto& by = reporter.byFunction;
  if (by.contains("BM_ListMmb"))
    std::printf("listing 511 discs: %.3f ms (target under 10)\n", by.at("BM_ListMmb"));
  if (by.contains("BM_CheckImage"))
    std::printf("check of an 80-track image: %.3f ms (target under 5)\n", by.at("BM_CheckImage"));
  const auto inPlace = reporter.times.find("BM_PutDisc/0");
  const auto whole = reporter.times.find("BM_PutDisc/1/iterations:5");
  if (inPlace != reporter.times.end() && whole != reporter.times.end())
    std::printf("a disc put in place: %.2f ms; the whole file replaced: %.1f ms (%.0f times)\n",
                inPlace->second, whole->second, whole->second / inPlace->second);
  return 0;
}
