// The volume tool on a full 80-track double-sided volume (31 files a side, every sector used),
// each against a plain copy of the same bytes with system calls:
//   pack:   the tool reads the volume's files and sidecars and writes the .dsd atomically;
//           plainly, the volume's 62 data files and their 12-byte sidecars are read, and one
//           image file is written, synced and renamed into place, and the rename synced: the
//           same bytes in, the same durable result out.
//   import: the tool reads two folders of data files with .inf sidecars into drives 0 and 2;
//           plainly, each data file and its sidecar are read and the data file and a 12-byte
//           sidecar written, with one sync of the file system at the end, as the tool does.
// The target is each within 2 times of its plain copy. The tool's console lines go to
// /dev/null so that the figures are its work, not the terminal's.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "bench/PlainWork.h"
#include "bench/TimesReporter.h"
#include "tests/support/Files.h"
#include "tool/VolumeTool.h"

namespace {

namespace fs = std::filesystem;
using oxbel::bench::syncFileSystem;
using oxbel::bench::TimesReporter;
using oxbel::bench::writeAll;

constexpr uint32_t kSector = 256;
constexpr uint32_t kImageSize = 2 * 80 * 10 * kSector;
constexpr int kFilesPerSide = 31;

std::vector<uint8_t> readAll(const std::string& path) {
  int fd = open(path.c_str(), O_RDONLY);
  if (fd < 0) std::abort();
  std::vector<uint8_t> data(static_cast<size_t>(lseek(fd, 0, SEEK_END)));
  if (pread(fd, data.data(), data.size(), 0) != static_cast<ssize_t>(data.size())) std::abort();
  close(fd);
  return data;
}

void syncDirectory(const std::string& dir) {
  int fd = open(dir.c_str(), O_RDONLY | O_DIRECTORY);
  if (fd >= 0) {
    fsync(fd);
    close(fd);
  }
}

// Runs the tool with standard output sent to /dev/null; aborts when it fails.
void tool(std::vector<std::string> args) {
  std::fflush(stdout);
  int saved = dup(STDOUT_FILENO);
  int null = open("/dev/null", O_WRONLY);
  dup2(null, STDOUT_FILENO);
  close(null);
  int status = oxbel::volume::run(args);
  std::fflush(stdout);
  dup2(saved, STDOUT_FILENO);
  close(saved);
  if (status != 0) std::abort();
}

struct Setup {
  oxbel::test::TempDir dir;  // under TMPDIR
  std::string root = dir.path();
  std::string volumes;
  std::string folders[2];  // the files of each side with .inf sidecars
  std::vector<std::string> names;

  Setup() {
    volumes = root + "/volumes";
    uint32_t state = 1;
    for (int side = 0; side < 2; ++side) {
      folders[side] = root + "/side" + std::to_string(side);
      fs::create_directories(folders[side]);
      for (int k = 0; k < kFilesPerSide; ++k) {
        // 23 files of 26 sectors and 8 of 25 fill sectors 2 to 799.
        uint32_t length = (k < 23 ? 26 : 25) * kSector - static_cast<uint32_t>(k % 7) * 13;
        std::vector<uint8_t> data(length);
        for (uint8_t& b : data) {
          state = state * 1103515245 + 12345;
          b = static_cast<uint8_t>(state >> 16);
        }
        char name[8];
        std::snprintf(name, sizeof name, "FILE%02d", k);
        writeAll(folders[side] + "/" + name, data.data(), data.size(), false);
        char line[64];
        std::snprintf(line, sizeof line, "$.%s %08X 00008023 %08X\n", name, 0x1900 + k, length);
        writeAll(folders[side] + "/" + name + ".inf", reinterpret_cast<uint8_t*>(line),
                 std::strlen(line), false);
        if (side == 0) names.push_back(name);
      }
    }
    tool({"--volumes", volumes, "import", folders[0], "Full"});
    tool({"--volumes", volumes, "import", folders[1], "Full:2"});
  }
};

Setup* setup = nullptr;

void BM_Pack(benchmark::State& state) {
  const std::string image = setup->root + "/full.dsd";
  for (auto _ : state) tool({"--volumes", setup->volumes, "pack", "Full", image, "--force"});
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kImageSize);
}

void BM_PlainPackCopy(benchmark::State& state) {
  const std::string image = setup->root + "/plain.dsd";
  std::vector<uint8_t> bytes(kImageSize);
  for (auto _ : state) {
    size_t at = 0;
    for (int side = 0; side < 2; ++side)
      for (const std::string& name : setup->names) {
        const std::string path =
            setup->volumes + "/Full/" + std::to_string(2 * side) + "/_do" + name;
        std::vector<uint8_t> data = readAll(path);
        std::vector<uint8_t> sidecar = readAll(path + ".lea");
        std::memcpy(bytes.data() + at, data.data(), data.size());
        at += data.size();
        benchmark::DoNotOptimize(sidecar.data());
      }
    writeAll(image + ".tmp", bytes.data(), bytes.size(), true);
    std::rename((image + ".tmp").c_str(), image.c_str());
    syncDirectory(setup->root);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kImageSize);
}

void BM_Import(benchmark::State& state) {
  for (auto _ : state) {
    tool({"--volumes", setup->volumes, "import", setup->folders[0], "Full"});
    tool({"--volumes", setup->volumes, "import", setup->folders[1], "Full:2"});
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kImageSize);
}

void BM_PlainImportCopy(benchmark::State& state) {
  const std::string target = setup->root + "/plain";
  for (int drive : {0, 2}) fs::create_directories(target + "/" + std::to_string(drive));
  for (auto _ : state) {
    for (int side = 0; side < 2; ++side)
      for (const std::string& name : setup->names) {
        const std::string from = setup->folders[side] + "/" + name;
        std::vector<uint8_t> data = readAll(from);
        std::vector<uint8_t> sidecar = readAll(from + ".inf");
        const std::string to = target + "/" + std::to_string(2 * side) + "/" + name;
        writeAll(to, data.data(), data.size(), false);
        uint8_t record[12] = {sidecar[0]};
        writeAll(to + ".lea", record, sizeof record, false);
      }
    syncFileSystem(target);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kImageSize);
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  Setup s;
  setup = &s;
  using Function = void (*)(benchmark::State&);
  const std::pair<const char*, Function> benchmarks[] = {
      {"BM_Pack", BM_Pack},
      {"BM_PlainPackCopy", BM_PlainPackCopy},
      {"BM_Import", BM_Import},
      {"BM_PlainImportCopy", BM_PlainImportCopy}};
  for (const auto& [name, function] : benchmarks)
    benchmark::RegisterBenchmark(name, function)->Unit(benchmark::kMillisecond)->UseRealTime();
  TimesReporter collector;
  benchmark::RunSpecifiedBenchmarks(&collector);
  benchmark::Shutdown();
  for (auto [tool, plain] :
       {std::pair{"BM_Pack", "BM_PlainPackCopy"}, std::pair{"BM_Import", "BM_PlainImportCopy"}}) {
    double t = collector.byFunction[tool];
    double p = collector.byFunction[plain];
    if (t > 0 && p > 0)
      std::printf("%-10s %9.3f ms, plain copy %9.3f ms, ratio %.2f (target at most 2)\n", tool, t,
                  p, t / p);
  }
  return 0;
}
