// A save into an image volume against a save into a directory volume: OSFILE save of a new
// 4 KB file, served in process through real frames on the in-memory link, into drive 0 of a
// directory volume and of a full-size .ssd and .dsd image volume holding 20 files a side.
// Every save is forced to the disc (the image is rewritten whole, atomically; the directory
// volume writes the file and its sidecar), and again with the forcing deferred, so that the
// server's own work shows apart from the disc's latency. After the runs, the time of each image
// save over that of the directory save is printed (target: 2 or less).
#include <benchmark/benchmark.h>

#include <cstdio>
#include <fstream>
#include <map>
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

namespace oxbel::bench {
namespace {

enum Kind { kDirectory = 0, kSsd = 1, kDsd = 2 };
const char* const kKindNames[] = {"directory", "ssd", "dsd"};
constexpr uint32_t kSaveLength = 4096;

Bytes wordsOf(std::initializer_list<uint32_t> words) {
  Bytes bytes;
  for (uint32_t w : words)
    for (int shift = 0; shift < 32; shift += 8) bytes.push_back(static_cast<uint8_t>(w >> shift));
  return bytes;
}

// An image of sides sides, each with 20 files of 2 KB, written by the image writer.
Bytes imageOf(int sides) {
  std::vector<dfs::ImageSide> layout(static_cast<size_t>(sides));
  for (dfs::ImageSide& side : layout)
    for (int i = 0; i < 20; ++i)
      side.files.push_back({"$.F" + std::to_string(i), FileInfo{0x1900, 0x8023, 0, 0},
                            Bytes(2048, static_cast<uint8_t>(i))});
  Bytes image;
  std::vector<std::string> notes;
  if (!dfs::writeImage(layout, "BENCH", image, notes).empty())
    throw std::runtime_error("the image was refused");
  return image;
}

class Volume {
 public:
  Volume(Kind kind, bool deferred) {
    settings_.volumesPath = dir.path() + "/volumes";
    settings_.quickyPath = dir.path() + "/quicky";
    settings_.linkDevice = "memory";
    if (kind != kDirectory) {
      const Bytes image = imageOf(kind == kDsd ? 2 : 1);
      std::ofstream out(settings_.volumesPath + "/DISC." + kKindNames[kind], std::ios::binary);
      out.write(reinterpret_cast<const char*>(image.data()),
                static_cast<std::streamsize>(image.size()));
      settings_.defaultVolumeName = "DISC";
    }
    server_ = std::make_unique<Server>(settings_, link_);
    if (!server_->start()) throw std::runtime_error("the server did not start");
    server_->setDeferredSync(deferred);
    serve({Bytes{255, 240}});
    if (!client.readReply().isByte()) throw std::runtime_error("no session");
  }

  void serve(std::initializer_list<Bytes> frames) {
    for (const Bytes& frame : frames) client.sendFrame(frame);
    server_->serveRequest();
  }
  bool save(const Bytes& spec, const Bytes& data) {
    serve({Bytes{8, 0}, spec, wordsOf({0x1900, 0x8023, 0, kSaveLength}), data});
    return client.readReply().data.size() == 16 && client.readReply().byte() == 1;
  }
  bool remove(const Bytes& spec) {
    serve({Bytes{8, 6}, spec});
    client.readReply();
    return client.readReply().byte() == 1;
  }

  test::ProgramDir dir;

 private:
  ProgramSettings settings_;
  MemoryStream stream_;
  StreamLink link_{stream_};
  MemoryTransport transport_{stream_};

 public:
  Client client{transport_};

 private:
  std::unique_ptr<Server> server_;
};

// Each save makes a new file, deleted again outside the timing so that the drive keeps its size.
void BM_Save(benchmark::State& state) {
  const auto kind = static_cast<Kind>(state.range(0));
  Volume volume(kind, state.range(1) != 0);
  const std::string name = ":0.$.NEW";
  const Bytes spec(name.begin(), name.end());
  const Bytes data(kSaveLength, 0x5A);
  for (auto _ : state) {
    if (!volume.save(spec, data)) state.SkipWithError("the save failed");
    state.PauseTiming();
    if (!volume.remove(spec)) state.SkipWithError("the delete failed");
    state.ResumeTiming();
  }
  state.SetLabel(std::string(kKindNames[kind]) + (state.range(1) != 0 ? ", deferred" : ", synced"));
}
BENCHMARK(BM_Save)->ArgsProduct({{kDirectory, kSsd, kDsd}, {0, 1}})->UseRealTime();

}  // namespace
}  // namespace oxbel::bench

int main(int argc, char** argv) {
  oxbel::bench::TimesReporter reporter;
  if (!oxbel::bench::runBenchmarks(argc, argv, reporter)) return 1;
  for (int deferred = 0; deferred <= 1; ++deferred) {
    const std::string suffix = "/" + std::to_string(deferred) + "/real_time";
    auto directory = reporter.times.find("BM_Save/0" + suffix);
    if (directory == reporter.times.end()) continue;
    for (int kind : {1, 2}) {
      auto image = reporter.times.find("BM_Save/" + std::to_string(kind) + suffix);
      if (image == reporter.times.end()) continue;
      std::printf("save into %s over directory, %s: %.2f (target 2 or less)\n",
                  oxbel::bench::kKindNames[kind], deferred != 0 ? "deferred" : "synced",
                  image->second / directory->second);
    }
  }
  return 0;
}
