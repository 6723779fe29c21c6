// oxbel-client's list, type and dump: the file loaded over the link and shown with the views.
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "tests/support/Rig.h"
#include "tests/support/RunProgram.h"
#include "tests/support/TcpServing.h"

namespace oxbel::test {
namespace {

// Runs the client in a child process and returns its exit code and both output streams. args is
// taken by value because argv needs writable char pointers, which must stay valid until execv
// replaces the process.
ProgramResult runClient(const std::string& device, std::vector<std::string> args) {
  return runInChild([&] {
    std::vector<char*> argv = {const_cast<char*>(OXBEL_CLIENT_PROGRAM),
                               const_cast<char*>(device.c_str())};
    for (std::string& arg : args) argv.push_back(arg.data());
    argv.push_back(nullptr);
    execv(OXBEL_CLIENT_PROGRAM, argv.data());
    // Reached only when execv fails. _exit skips the exit handlers and stdio buffers inherited
    // from the test process, and no case expects 127, so a failed start shows as a status
    // mismatch.
    _exit(127);
  });
}

TEST(ClientViews, ListTypeAndDumpAFileOverTheLink) {
  Rig rig;
  const std::string drive = rig.drive("OxBoot", 0);
  writeFile(drive + "/_doPROG", Bytes{0x0D, 0, 10, 11, 0x20, 0xF1, ' ', '"', 'H', 'I', '"', 0x0D, 0,
                                      20, 5, 0xE0, 0x0D, 0xFF});
  writeSidecar(drive + "/_doPROG", 0x1900, 0x8023, 0);
  // Nine bytes, so the dump's second row of eight holds one byte and seven ** fillers.
  writeFile(drive + "/_doNOTES", std::string("one\r\x81two\r"));
  // The dump's addresses start from the low 16 bits of 0xFFFF0E00, hence 0E00 and then 0E08.
  writeSidecar(drive + "/_doNOTES", 0xFFFF0E00, 0, 0);
  TcpServing serving(rig);
  const std::string device = "tcp:127.0.0.1:" + serving.port();

  struct Case {
    std::vector<std::string> args;
    int status;
    std::string out;
    std::string err;
  };
  const Case cases[] = {
      {{"list", "PROG"}, 0, "   10 PRINT \"HI\"\n   20END\n", ""},
      {{"list", "NOTES"},
       1,
       "",
       "oxbel-client: NOTES is no BASIC program: at offset &0, a line begins with 0x6F instead "
       "of 0x0D\n"},
      // type shows the text as the volume tool's type does: the host's line ends, teletext
      // codes as markers.
      {{"type", "NOTES"}, 0, "one\n{red}two\n", ""},
      {{"dump", "NOTES"},
       0,
       "0E00 6F 6E 65 0D 81 74 77 6F  one..two\n"
       "0E08 0D ** ** ** ** ** ** **  .\n",
       ""},
      {{"list", "GONE"}, 1, "", "Not found (error 214)\n"},
  };
  for (const Case& c : cases) {
    const ProgramResult run = runClient(device, c.args);
    EXPECT_EQ(run.exitCode, c.status) << c.args[0] << " " << c.args[1] << ": " << run.err;
    EXPECT_EQ(run.out, c.out) << c.args[0] << " " << c.args[1];
    EXPECT_EQ(run.err, c.err) << c.args[0] << " " << c.args[1];
  }
}

}  // namespace
}  // namespace oxbel::test
