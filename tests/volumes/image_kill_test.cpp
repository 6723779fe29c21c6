// A server killed while it rewrites an image leaves the old image or the new one, whole.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include "common/ByteOrder.h"
#include "dfs/Disc.h"
#include "tests/support/TestData.h"
#include "tests/volumes/ImageRig.h"

namespace oxbel::test::image_test {
namespace {

// The content of write n: its number, then bytes that follow from it, of a length that does too.
Bytes contentOf(uint32_t n) {
  Bytes data(600 + (n * 733) % 9000);
  putWord(data.data(), n);
  for (size_t i = 4; i < data.size(); ++i) data[i] = static_cast<uint8_t>(n + i);
  return data;
}

TEST(ImageKill, AServerKilledWhileItRewritesLeavesTheOldOrTheNewImageWhole) {
  ASSERT_TRUE(dfsFolderPresent());
  int rewritten = 0;  // rounds in which the server had rewritten the image before it was killed
  for (int round = 0; round < 6; ++round) {
    SCOPED_TRACE(round);
    ImageRig disc("bbasm-boot.ssd");
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      // Saves, overwrites and deletes until it is killed; never returns to the test.
      for (uint32_t n = 1;; ++n) {
        const std::string name = ":0.$.F" + std::to_string(n % 6);
        if (n % 5 == 0)
          (void)disc.remove(name);
        else
          (void)disc.save(name, contentOf(n), n, n);
      }
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20 + 15 * round));
    kill(child, SIGKILL);
    int status = 0;
    waitpid(child, &status, 0);
    ASSERT_TRUE(WIFSIGNALED(status));

    const dfs::Disc volume(disc.bytes(), false);
    EXPECT_EQ(volume.damage(), "");
    if (volume.catalogue(0).cycle != 0x07) ++rewritten;
    const auto& files = volume.catalogue(0).files;
    EXPECT_GE(files.size(), 5u);
    for (int k = 0; k < static_cast<int>(files.size()); ++k) {
      const dfs::CatalogueFile& file = files[static_cast<size_t>(k)];
      if (file.acornName.rfind("$.F", 0) != 0) continue;
      SCOPED_TRACE(file.acornName);
      const Bytes data = volume.read(0, k);
      ASSERT_GE(data.size(), 4u);
      const uint32_t n = getWord(data.data());
      EXPECT_EQ(data, contentOf(n));
      // A save writes the data, then the addresses, as on a directory volume: a kill between
      // them leaves a new file's unset and an old file's as an earlier save of it left them.
      const uint32_t load = file.info.load;
      EXPECT_TRUE(load == 0 || (load <= n && load % 6 == n % 6)) << load << " " << n;
    }
  }
  EXPECT_GT(rewritten, 0);
}

}  // namespace
}  // namespace oxbel::test::image_test
