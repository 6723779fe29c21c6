// An MMB file changed in place: a change of a disc cut short at any call is found finished, or
// not begun, by the next program that lists the file, never half made.
#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "dfs/DfsImage.h"
#include "tests/support/FailingCalls.h"
#include "tests/support/Files.h"
#include "volumes/MmbFile.h"

namespace oxbel::test {
namespace {

namespace mmb = dfs::mmb;

TEST(MmbFile, ADiscPutInCutShortIsSeenWholeOrNotAtAllByTheNextReader) {
  TempDir dir;
  const std::string path = dir.path() + "/games.mmb";
  const Bytes image = dfs::blankImage(false, 80, "NEWDISC");
  for (int cutAt = 1;; ++cutAt) {
    std::filesystem::remove(path);
    ASSERT_EQ(volumes::MmbFile(path).create(3), "");
    FailNthCall calls(cutAt);
    const std::string problem = volumes::MmbFile(path, calls).putDisc(1, image, false);
    mmb::Header header;
    volumes::MmbFile reader(path);
    ASSERT_EQ(reader.list(header), "") << "call " << cutAt;
    const mmb::Slot& slot = header.slots.at(1);
    if (slot.status == mmb::kUnformatted) {
      EXPECT_NE(problem, "") << "call " << cutAt;
      EXPECT_EQ(slot.title, "") << "call " << cutAt;
      continue;
    }
    EXPECT_EQ(slot.status, mmb::kReadWrite) << "call " << cutAt;
    EXPECT_EQ(slot.title, "NEWDISC") << "call " << cutAt;
    Bytes disc;
    ASSERT_EQ(reader.readDisc(1, disc), "") << "call " << cutAt;
    EXPECT_EQ(disc, image) << "call " << cutAt;
    EXPECT_EQ(namesIn(dir.path()), std::set<std::string>{"games.mmb"}) << "call " << cutAt;
    if (!calls.failed()) break;
  }
}

}  // namespace
}  // namespace oxbel::test
