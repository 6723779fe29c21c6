// Two programs changing one volume at once, played by threads each with the state of a process
// of its own (its own shared files and images): every change of either is kept, and a file's
// data and sidecar are always of one version.
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "dfs/DfsImage.h"
#include "dfs/Disc.h"
#include "tests/support/Rig.h"
#include "volumes/Volumes.h"

namespace oxbel::test {
namespace {

// What one process holds to open volumes: nothing of it is shared with another.
struct Process {
  explicit Process(const std::string& volumesPath) {
    settings.volumesPath = volumesPath;
    settings.quickyPath = volumesPath + "/quicky";
    settings.files = &files;
    settings.images = &images;
  }
  host::SharedFiles files;
  volumes::SharedImages images;
  volumes::VolumeSettings settings;
};

HostResult save(volumes::Volume& volume, int drive, const std::string& name, const Bytes& data,
                uint32_t load) {
  volumes::VolumeFile file;
  if (!volume.locate(drive, name, file)) return HostResult::failure(ENOENT);
  bool infoFailed = false;
  return volume.replace(file, FileInfo{load, load, 0, 0}, data.data(),
                        static_cast<uint32_t>(data.size()), nullptr, infoFailed);
}

TEST(TwoProcesses, ChangesToOneImageAreAllKept) {
  TempDir dir;
  const std::string image = dir.path() + "/GAMES.dsd";
  for (int round = 0; round < 4; ++round) {
    SCOPED_TRACE(round);
    writeFile(image, dfs::blankImage(true, 80));
    // Each process saves files of its own, one side each, into the one image.
    auto work = [&](int drive) {
      Process process(dir.path());
      std::shared_ptr<volumes::Volume> volume = volumes::openVolume(image, process.settings);
      ASSERT_NE(volume, nullptr);
      for (int i = 0; i < 12; ++i)
        EXPECT_TRUE(save(*volume, drive, "$.F" + std::to_string(i), Bytes(300, uint8_t(i)), 0));
    };
    std::thread other(work, 2);
    work(0);
    other.join();
    const dfs::Disc disc(readFile(image), true);
    EXPECT_EQ(disc.catalogue(0).files.size(), 12u);
    EXPECT_EQ(disc.catalogue(1).files.size(), 12u);
    if (HasFailure()) break;
  }
}

// Version v of the file: its data says v in every byte, its load address is v.
Bytes versionData(uint32_t v) { return Bytes(100 + v % 13, static_cast<uint8_t>(v)); }

TEST(TwoProcesses, AFilesDataAndSidecarAreOfOneVersion) {
  TempDir dir;
  const std::string volumePath = dir.path() + "/GAMES";
  for (const char* drive : {"/0", "/2"}) std::filesystem::create_directories(volumePath + drive);
  std::atomic<bool> writing = true;
  std::atomic<int> torn = 0;
  auto write = [&](uint32_t first) {
    Process process(dir.path());
    std::shared_ptr<volumes::Volume> volume = volumes::openVolume(volumePath, process.settings);
    ASSERT_NE(volume, nullptr);
    for (uint32_t v = first; v < first + 400; v += 2)
      EXPECT_TRUE(save(*volume, 0, "$.DATA", versionData(v), v));
  };
  std::thread reader([&] {
    Process process(dir.path());
    std::shared_ptr<volumes::Volume> volume = volumes::openVolume(volumePath, process.settings);
    while (writing) {
      volumes::VolumeFile file;
      FileInfo info;
      std::vector<uint8_t> data;
      HostResult read;
      if (!volume->locate(0, "$.DATA", file) || !volume->read(file, info, data, read) || !read)
        continue;
      if (data != versionData(info.load)) ++torn;
    }
  });
  std::thread other(write, 1);
  write(2);
  other.join();
  writing = false;
  reader.join();
  EXPECT_EQ(torn, 0) << "reads of the data of one version and the sidecar of another";
  const Bytes data = readFile(volumePath + "/0/_doDATA");
  const Bytes sidecar = readFile(volumePath + "/0/_doDATA.lea");
  ASSERT_FALSE(data.empty());
  ASSERT_EQ(sidecar.size(), 12u);
  EXPECT_EQ(data, versionData(sidecar[0] | sidecar[1] << 8));
}

// Two links of one server: one lists the drive while the other saves into it, each holding
// files against the other links and against other processes at once.
TEST(TwoLinks, ListingsAndSavesOfOneDriveNeverWaitForEachOther) {
  TempDir dir;
  const std::string volumePath = dir.path() + "/GAMES";
  for (const char* drive : {"/0", "/2"}) std::filesystem::create_directories(volumePath + drive);
  Process server(dir.path());
  server.files.users = 2;
  std::shared_ptr<volumes::Volume> lister = volumes::openVolume(volumePath, server.settings);
  std::shared_ptr<volumes::Volume> saver = volumes::openVolume(volumePath, server.settings);
  ASSERT_NE(lister, nullptr);
  ASSERT_NE(saver, nullptr);
  saver->setDeferredSync(true);  // the holds are what is tried, not the disc
  std::atomic<bool> saving = true;
  std::thread listing([&] {
    while (saving) (void)lister->list(0);
  });
  for (uint32_t v = 0; v < 300; ++v)
    ASSERT_TRUE(save(*saver, 0, "$.F" + std::to_string(v % 8), versionData(v), v));
  saving = false;
  listing.join();
  EXPECT_EQ(lister->list(0).size(), 8u);
}

}  // namespace
}  // namespace oxbel::test
