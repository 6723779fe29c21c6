// Unpacking an 80-track double-sided disc image full of files (31 files a side, every sector
// used), against the same work done plainly: one read of the image, then the same host files
// written with plain system calls (each file's data, its 12-byte sidecar, BootOpt and FnTrans),
// after removing the previous round's files as the unpacker empties its drives. The plain work
// is the limit of this machine; the target is the unpacker within 2 times of it.
//
// The unpacker forces what it wrote to the disc once, at the end; so does the plain work, so
// that both measure the same durable result.
//
// The files go to a temporary directory under TMPDIR (or /tmp), on the file system a volume
// would use. The console lines are formatted but not printed, so that the figures are the
// unpacking's, not the terminal's.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "bench/PlainWork.h"
#include "bench/TimesReporter.h"
#include "server/Server.h"
#include "tests/support/Rig.h"

namespace {

using namespace oxbel;
using oxbel::bench::syncFileSystem;
using oxbel::bench::TimesReporter;
using oxbel::bench::writeAll;
namespace fs = std::filesystem;

constexpr uint32_t kSector = 256;
constexpr uint32_t kImageSize = 2 * 80 * 10 * kSector;
constexpr int kFilesPerSide = 31;

// The unpacker's progress lines are counted, not printed, so that the terminal costs nothing.
class QuietConsole : public oxbel::Console {
 public:
  void info(const std::string& text) override { shown += text.size() + 1; }
  void error(const std::string&) override {}
  [[noreturn]] void fatal(const std::string&) override { std::exit(1); }
  size_t shown = 0;
};

struct File {
  int side;
  std::string hostName;
  uint32_t start, length, load, exec;
};

uint32_t offsetOf(int side, uint32_t sector) {
  return ((sector / 10) * 20 + side * 10 + sector % 10) * kSector;
}

// The image: on each side 31 files over sectors 2 to 799 (23 of 26 sectors and 8 of 25, their
// last sector partly used), pseudo-random data, boot option 3.
std::vector<uint8_t> buildImage(std::vector<File>& files) {
  std::vector<uint8_t> image(kImageSize);
  uint32_t state = 1;
  for (uint8_t& b : image) {
    state = state * 1103515245 + 12345;
    b = static_cast<uint8_t>(state >> 16);
  }
  for (int side = 0; side < 2; ++side) {
    uint8_t* catalogue = image.data() + offsetOf(side, 0);
    std::memset(catalogue, 0, 2 * kSector);
    uint32_t sector = 2;
    for (int k = 0; k < kFilesPerSide; ++k) {
      uint32_t sectors = k < 23 ? 26 : 25;
      File f{side,
             "",
             sector,
             sectors * kSector - static_cast<uint32_t>(k % 7) * 13,
             0x1900u + static_cast<uint32_t>(k),
             0x8023};
      char name[8];
      std::snprintf(name, sizeof name, "FILE%02d", k);
      uint8_t* n = catalogue + 8 + 8 * k;
      std::memcpy(n, name, 6);
      n[6] = ' ';
      n[7] = '$';
      uint8_t* e = catalogue + kSector + 8 + 8 * k;
      e[0] = f.load & 0xFF;
      e[1] = f.load >> 8 & 0xFF;
      e[2] = f.exec & 0xFF;
      e[3] = f.exec >> 8 & 0xFF;
      e[4] = f.length & 0xFF;
      e[5] = f.length >> 8 & 0xFF;
      e[6] = static_cast<uint8_t>((f.length >> 16 & 3) << 4 | (f.start >> 8 & 3));
      e[7] = f.start & 0xFF;
      f.hostName = std::string("_do") + name;
      files.push_back(f);
      sector += sectors;
    }
    catalogue[kSector + 5] = kFilesPerSide * 8;
    catalogue[kSector + 6] = 0x33;  // boot option 3, 800 sectors
    catalogue[kSector + 7] = 0x20;
  }
  return image;
}

// The rig's temporary directory (under TMPDIR) holds the volumes, the image and the plain work's
// drives; its server unpacks.
struct Setup {
  test::Rig rig;
  std::string root = rig.root();
  std::string image = root + "/full.dsd";
  std::vector<File> files;
  QuietConsole console;
  Server* server = nullptr;

  Setup() {
    for (const char* dir : {"plain/0", "plain/2"}) fs::create_directories(root + "/" + dir);
    std::vector<uint8_t> bytes = buildImage(files);
    writeAll(image, bytes.data(), bytes.size(), false);
    server = &rig.construct(console);
    if (!rig.start()) std::exit(1);
  }
};

Setup* setup = nullptr;

void unpackWith(benchmark::State& state, Server& server) {
  for (auto _ : state) {
    if (!server.unpackDiscImage(setup->image, "FULL")) state.SkipWithError("failed");
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kImageSize);
}

void BM_Unpack(benchmark::State& state) { unpackWith(state, *setup->server); }

// The same files with plain system calls, then one sync of the file system.
void plainWork() {
  const std::string base = setup->root + "/plain/";
  for (const File& f : setup->files) {
    std::string path = base + std::to_string(2 * f.side) + "/" + f.hostName;
    unlink(path.c_str());
    unlink((path + ".lea").c_str());
  }
  std::vector<uint8_t> image(kImageSize);
  int fd = open(setup->image.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0 || read(fd, image.data(), image.size()) != static_cast<ssize_t>(image.size())) {
    std::perror("image");
    std::exit(1);
  }
  close(fd);
  std::vector<uint8_t> data;
  for (const File& f : setup->files) {
    data.clear();
    for (uint32_t done = 0, sector = f.start; done < f.length; ++sector) {
      uint32_t n = std::min(kSector, f.length - done);
      const uint8_t* at = image.data() + offsetOf(f.side, sector);
      data.insert(data.end(), at, at + n);
      done += n;
    }
    std::string dir = base + std::to_string(2 * f.side);
    std::string path = dir + "/" + f.hostName;
    writeAll(path, data.data(), data.size(), false);
    uint8_t sidecar[12] = {};
    std::memcpy(sidecar, &f.load, 4);  // little-endian host
    std::memcpy(sidecar + 4, &f.exec, 4);
    writeAll(path + ".lea", sidecar, sizeof sidecar, false);
  }
  uint8_t options[8] = {3, 3, 3, 3, 3, 3, 3, 3};
  writeAll(base + "BootOpt", options, 8, false);
  uint8_t scheme = 1;
  writeAll(base + "FnTrans", &scheme, 1, false);
  syncFileSystem(base);
}

void BM_PlainWork(benchmark::State& state) {
  for (auto _ : state) plainWork();
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kImageSize);
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  Setup s;
  setup = &s;
  benchmark::RegisterBenchmark("BM_Unpack", BM_Unpack)
      ->Unit(benchmark::kMillisecond)
      ->UseRealTime();
  benchmark::RegisterBenchmark("BM_PlainWork", BM_PlainWork)
      ->Unit(benchmark::kMillisecond)
      ->UseRealTime();
  TimesReporter collector;
  benchmark::RunSpecifiedBenchmarks(&collector);
  benchmark::Shutdown();

  double unpack = collector.byFunction["BM_Unpack"];
  double plain = collector.byFunction["BM_PlainWork"];
  if (unpack > 0 && plain > 0) {
    std::printf("\n%-12s %9.3f ms\n", "unpacker", unpack);
    std::printf("%-12s %9.3f ms\n", "plain work", plain);
    std::printf("ratio unpacker / plain work: %.2f (target at most 2)\n", unpack / plain);
  }
  return 0;
}
