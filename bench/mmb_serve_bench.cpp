// A served MMB disc's lookups against the number of discs its MMB file holds: an OSFILE
// read-info of a present and of a missing name, a save of a new file, and *VOL of the disc by
// its title, on the last disc of an MMB of 1 and of 511 discs, served in process through real
// frames on the in-memory link. After the runs, the time with 511 discs over the time with 1 is
// printed for each.
//
// The saves write the disc back in place through the journal with the forcing of files to the
// disc deferred, so that the figure is the server's own work and not the disc's latency.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <memory>
#include <stdexcept>
#include <string>

#include "bench/LinkBench.h"
#include "bench/TimesReporter.h"
#include "client/Client.h"
#include "dfs/DfsImage.h"
#include "link/StreamLink.h"
#include "server/Server.h"
#include "tests/support/ProgramDir.h"
#include "tests/support/Requests.h"
#include "volumes/MmbFile.h"

namespace oxbel::bench {
namespace {

namespace mmb = dfs::mmb;

constexpr int kFew = 1;
constexpr int kMany = mmb::kMaxDiscs;

// A server whose volumes directory holds GAMES.mmb of discs discs, the last one formatted,
// titled LAST and holding 20 files, and mounted.
class ServedMmb {
 public:
  explicit ServedMmb(int discs) {
    settings_.volumesPath = dir_.path() + "/volumes";
    settings_.quickyPath = dir_.path() + "/quicky";
    settings_.linkDevice = "memory";
    volumes::MmbFile file(settings_.volumesPath + "/GAMES.mmb");
    std::vector<dfs::ImageSide> layout(1);
    for (int i = 0; i < 20; ++i)
      layout[0].files.push_back({"$.F" + std::to_string(i), FileInfo{0x1900, 0x8023, 0, 0},
                                 Bytes(2048, static_cast<uint8_t>(i))});
    Bytes image;
    std::vector<std::string> notes;
    if (!file.create(discs).empty() || !dfs::writeImage(layout, "LAST", image, notes).empty() ||
        !file.putDisc(discs - 1, image, false).empty())
      throw std::runtime_error("the MMB was not made");
    last_ = "GAMES:" + std::to_string(discs - 1);
    settings_.defaultVolumeName = last_;
    server_ = std::make_unique<Server>(settings_, link_);
    if (!server_->start()) throw std::runtime_error("the server did not start");
    server_->setDeferredSync(true);
    serve({Bytes{255, 240}});
    if (!client_.readReply().isByte()) throw std::runtime_error("no session");
  }

  void serve(const test::Frames& frames) {
    for (const Bytes& frame : frames) client_.sendFrame(frame);
    server_->serveRequest();
  }
  int readInfo(const test::Frames& request) {
    serve(request);
    client_.readReply();
    return client_.readReply().byte();
  }
  bool save(const test::Frames& request) {
    serve(request);
    return client_.readReply().data.size() == 16 && client_.readReply().byte() == 1;
  }
  bool remove(const test::Frames& request) {
    serve(request);
    client_.readReply();
    return client_.readReply().byte() == 1;
  }
  // *VOL; whether the volume changed.
  bool vol(const std::string& name) {
    serve({Bytes{135}, Bytes(name.begin(), name.end())});
    client_.readReply();
    return client_.readReply().byte() == 1;
  }

 private:
  test::ProgramDir dir_;
  ProgramSettings settings_;
  MemoryStream stream_;
  StreamLink link_{stream_};
  MemoryTransport transport_{stream_};
  Client client_{transport_};
  std::unique_ptr<Server> server_;
  std::string last_;
};

void BM_ReadInfoPresent(benchmark::State& state) {
  ServedMmb served(static_cast<int>(state.range(0)));
  const test::Frames request = test::req::osfileReadInfo(":0.$.F10");
  for (auto _ : state)
    if (served.readInfo(request) != 1) state.SkipWithError("the file was not found");
}
BENCHMARK(BM_ReadInfoPresent)->Arg(kFew)->Arg(kMany);

void BM_ReadInfoMissing(benchmark::State& state) {
  ServedMmb served(static_cast<int>(state.range(0)));
  const test::Frames request = test::req::osfileReadInfo(":0.$.MISSING");
  for (auto _ : state)
    if (served.readInfo(request) != 0) state.SkipWithError("a missing file was found");
}
BENCHMARK(BM_ReadInfoMissing)->Arg(kFew)->Arg(kMany);

// Each save makes a new file, deleted again outside the timing so that the disc keeps its files.
void BM_SaveNew(benchmark::State& state) {
  ServedMmb served(static_cast<int>(state.range(0)));
  const test::Frames save = test::req::osfileSave(":0.$.NEW", 0x1900, 0x8023, Bytes(4096, 7));
  const test::Frames remove = test::req::osfileDelete(":0.$.NEW");
  for (auto _ : state) {
    if (!served.save(save)) state.SkipWithError("the save failed");
    state.PauseTiming();
    if (!served.remove(remove)) state.SkipWithError("the delete failed");
    state.ResumeTiming();
  }
}
BENCHMARK(BM_SaveNew)->Arg(kFew)->Arg(kMany);

// The title is looked for among every disc's entry.
void BM_VolByTitle(benchmark::State& state) {
  ServedMmb served(static_cast<int>(state.range(0)));
  for (auto _ : state)
    if (!served.vol("GAMES:LAST")) state.SkipWithError("the disc was not mounted");
}
BENCHMARK(BM_VolByTitle)->Arg(kFew)->Arg(kMany);

}  // namespace
}  // namespace oxbel::bench

int main(int argc, char** argv) {
  oxbel::bench::TimesReporter reporter;
  if (!oxbel::bench::runBenchmarks(argc, argv, reporter)) return 1;
  for (const char* name :
       {"BM_ReadInfoPresent", "BM_ReadInfoMissing", "BM_SaveNew", "BM_VolByTitle"}) {
    auto few = reporter.times.find(std::string(name) + "/" + std::to_string(oxbel::bench::kFew));
    auto many = reporter.times.find(std::string(name) + "/" + std::to_string(oxbel::bench::kMany));
    if (few == reporter.times.end() || many == reporter.times.end()) continue;
    std::printf("%-20s %d/%d discs: %.2f (target 1.5 or less)\n", name + 3, oxbel::bench::kMany,
                oxbel::bench::kFew, many->second / few->second);
  }
  return 0;
}
