// The volume tool's everyday work: text both ways and standard input.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "tests/support/Files.h"
#include "tests/tool/VolumeRig.h"

namespace oxbel::test {
namespace {

struct Rig {
  TempDir dir;
  std::string volumes = dir.path() + "/volumes";
  std::string path(const std::string& name) const { return dir.path() + "/" + name; }
  ProgramResult run(std::vector<std::string> args) { return volumeTool(volumes, std::move(args)); }
  // The tool with standard input from the file input.
  ProgramResult runWithInput(const std::string& input, std::vector<std::string> args) {
    args.insert(args.begin(), {"--volumes", volumes});
    return runInChild([&] {
      const int fd = open(input.c_str(), O_RDONLY);
      if (fd < 0 || dup2(fd, STDIN_FILENO) < 0) _exit(126);
      std::exit(oxbel::volume::run(args));
    });
  }
};

std::string textOf(const Bytes& bytes) { return {bytes.begin(), bytes.end()}; }

TEST(VolumeText, GoesInWithTheBbcsLineEndsAndComesBackWithTheHosts) {
  Rig rig;
  const std::string image = rig.path("t.ssd");
  ASSERT_EQ(rig.run({"new", image}).exitCode, 0);
  struct Case {
    std::string host, stored, back;
  };
  const Case cases[] = {
      {"A\nB\n", "A\rB\r", "A\nB\n"},
      {"A\r\nB\r\n\r\n", "A\rB\r\r", "A\nB\n\n"},
      // A lone CR is the BBC's already; every other byte stays.
      {"A\rB", "A\rB", "A\nB"},
      {"\x81\t\x07\n", "\x81\t\x07\r", "\x81\t\x07\n"},
      {"", "", ""},
  };
  for (const Case& c : cases) {
    writeFile(rig.path("in"), c.host);
    ProgramResult put = rig.run({"put", image, rig.path("in"), "T", "--text"});
    ASSERT_EQ(put.exitCode, 0) << put.err;
    ASSERT_EQ(rig.run({"get", image, "T", rig.path("raw")}).exitCode, 0);
    EXPECT_EQ(textOf(readFile(rig.path("raw"))), c.stored) << c.host;
    ASSERT_EQ(rig.run({"get", image, "T", rig.path("back"), "--text"}).exitCode, 0);
    EXPECT_EQ(textOf(readFile(rig.path("back"))), c.back) << c.host;
  }
  // What *SPOOL writes, LF CR, is one line end too; so are CR LF and a lone LF.
  writeFile(rig.path("spooled"), std::string("A\n\rB\n\r\n\rC\r\nD\nE"));
  ASSERT_EQ(rig.run({"put", image, rig.path("spooled"), "S"}).exitCode, 0);
  ProgramResult got = rig.run({"get", image, "S", "-", "--text"});
  EXPECT_EQ(got.out, "A\nB\n\nC\nD\nE");
  // The sidecar would give the volume's length, not the host file's.
  EXPECT_EQ(rig.run({"get", image, "S", rig.path("s"), "--text", "--inf"}).exitCode, 2);
}

TEST(VolumeText, PutTakesStandardInput) {
  Rig rig;
  ASSERT_EQ(rig.run({"new", "Games"}).exitCode, 0);
  writeFile(rig.path("in"), std::string("10 PRINT\r\n"));
  ProgramResult put =
      rig.runWithInput(rig.path("in"), {"put", "Games", "-", "$.IN", "--load", "1900"});
  ASSERT_EQ(put.exitCode, 0) << put.err;
  EXPECT_EQ(rig.run({"get", "Games", "IN", "-"}).out, "10 PRINT\r\n");
  ASSERT_EQ(rig.runWithInput(rig.path("in"), {"put", "Games", "-", "TX", "--text"}).exitCode, 0);
  EXPECT_EQ(rig.run({"get", "Games", "TX", "-"}).out, "10 PRINT\r");
  EXPECT_EQ(bootAndFiles(rig.run({"cat", "Games"}).out),
            "Boot option 0\n$.IN          00001900 00001900 00000A\n"
            "$.TX          00000000 00000000 000009\n");
  // Standard input has no name to store it under.
  ProgramResult nameless = rig.runWithInput(rig.path("in"), {"put", "Games", "-"});
  EXPECT_EQ(nameless.exitCode, 2);
  EXPECT_NE(nameless.err.find("ACORNNAME"), std::string::npos) << nameless.err;
}

}  // namespace
}  // namespace oxbel::test
