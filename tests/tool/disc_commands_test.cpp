// The MMB and whole-disc commands of the volume tool as a person meets them: the exit status
// and the one line of each refusal, a check's problems on standard output, and a command that
// fails leaving no file behind.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "dfs/DfsImage.h"
#include "tests/support/Files.h"
#include "tests/tool/VolumeRig.h"

namespace oxbel::test {
namespace {

TEST(DiscCommands, SayWhatTheyRefuseWithTheirStatus) {
  TempDir dir;
  const std::string d = dir.path();
  ASSERT_EQ(volumeTool(d, {"new", d + "/x.mmb", "--discs", "2"}).exitCode, 0);
  Bytes overlapping = dfs::blankImage(false, 80);
  writeFile(d + "/blank.ssd", overlapping);
  // Two files over one sector, and a file count byte with a low bit set.
  overlapping[dfs::kSectorSize + 5] = 16 | 1;
  for (int k = 0; k < 2; ++k) {
    overlapping[8 + 8 * k] = static_cast<uint8_t>('A' + k);
    for (int i = 1; i < 7; ++i) overlapping[8 + 8 * k + i] = ' ';
    overlapping[15 + 8 * k] = '$';
    overlapping[dfs::kSectorSize + 8 + 8 * k + 4] = 10;
    overlapping[dfs::kSectorSize + 8 + 8 * k + 7] = 2;
  }
  writeFile(d + "/bad.ssd", overlapping);
  struct Case {
    std::vector<std::string> args;
    int status;
    std::string out;
    std::string err;
  };
  const Case cases[] = {
      {{"check", d + "/blank.ssd"}, 0, d + "/blank.ssd: no problems found\n", ""},
      {{"check", d + "/bad.ssd"},
       1,
       d + "/bad.ssd: files '$.A' and '$.B' overlap\n" + d +
           "/bad.ssd: the catalogue's file count byte &11 is no multiple of 8\n",
       ""},
      {{"insert", d + "/x.mmb", "1", d + "/bad.ssd"},
       1,
       "",
       "oxbel-volume: cannot put '" + d + "/bad.ssd' into disc 1 of '" + d + "/x.mmb': it is " +
           "damaged: files '$.A' and '$.B' overlap\n"},
      {{"insert", d + "/x.mmb", "2", d + "/blank.ssd"},
       1,
       "",
       "oxbel-volume: cannot put '" + d + "/blank.ssd' into disc 2 of '" + d + "/x.mmb': it " +
           "holds discs 0 to 1, and no disc 2\n"},
      {{"new", d + "/x.mmb"},
       1,
       "",
       "oxbel-volume: cannot make the MMB '" + d + "/x.mmb': it exists\n"},
      {{"cat", d + "/none.mmb"},
       1,
       "",
       "oxbel-volume: cannot read the MMB '" + d + "/none.mmb': No such file or directory\n"},
      {{"lock", d + "/x.mmb", "x"},
       2,
       "",
       "oxbel-volume: a disc is a number from 0 to 510, not 'x'\n"},
      {{"tracks", "50", d + "/blank.ssd", d + "/out.ssd"},
       2,
       "",
       "oxbel-volume: tracks is 40 or 80, not '50'\n"},
  };
  for (const Case& c : cases) {
    const ProgramResult result = volumeTool(d, c.args);
    EXPECT_EQ(result.exitCode, c.status) << c.args[0];
    EXPECT_EQ(result.out, c.out) << c.args[0];
    if (c.status == 2)
      EXPECT_TRUE(result.err.starts_with(c.err)) << result.err;
    else
      EXPECT_EQ(result.err, c.err) << c.args[0];
  }
  EXPECT_FALSE(exists(d + "/out.ssd"));
  EXPECT_FALSE(exists(d + "/none.mmb"));
}

}  // namespace
}  // namespace oxbel::test
