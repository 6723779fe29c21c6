// The server program and the volume tool changing one disc image, or one MMB file, at the same
// moment: a BBC saves files over a tcp link while oxbel-volume puts others into the same image or
// MMB. Every file of both is there afterwards.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <thread>
#include <vector>

#include "dfs/DfsImage.h"
#include "dfs/Disc.h"
#include "dfs/Mmb.h"
#include "tests/support/ProgramDir.h"
#include "tests/support/TcpMachine.h"

extern char** environ;

namespace oxbel::test {
namespace {

// The tool's exit status. Spawned, not forked: the test has threads of its own meanwhile.
int runTool(const std::string& workDir, std::vector<std::string> args) {
  std::vector<char*> argv = {const_cast<char*>(OXBEL_VOLUME_PROGRAM)};
  for (std::string& arg : args) argv.push_back(arg.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addchdir_np(&actions, workDir.c_str());
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  pid_t pid = -1;
  const int spawned =
      posix_spawn(&pid, OXBEL_VOLUME_PROGRAM, &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0) return -1;
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::string portOf(const std::string& out) {
  const std::string label = "Link device              : tcp:127.0.0.1:";
  const size_t at = out.find(label);
  if (at == std::string::npos) return {};
  return out.substr(at + label.size(), out.find('\n', at) - at - label.size());
}

TEST(ServerAndTool, SavesOfBothIntoOneImageAtOnceAreAllKept) {
  ProgramDir dir("LinkDevice tcp:127.0.0.1:0\nLinkTimeout 5\n");
  const std::string image = dir.path() + "/volumes/GAMES.dsd";
  writeFile(image, dfs::blankImage(true, 80));
  writeFile(dir.path() + "/data", Bytes(700, 0x55));
  constexpr int kRounds = 6;
  constexpr int kFiles = 4;  // of each program in a round
  ProgramResult server = runProgram(
      {}, dir.path(), 120,
      [&](pid_t pid, const std::string& out) {
        TcpMachine bbc("127.0.0.1", portOf(out));
        EXPECT_EQ(bbc.openSession(), "byte 92");
        EXPECT_EQ(bbc.ask({{135}, bytesOf("GAMES")}, 2),
                  "text Volume changed to 'GAMES'\r\n | byte 1");
        for (int round = 0; round < kRounds; ++round) {
          SCOPED_TRACE(round);
          // The BBC saves onto drive 0 while the tool puts onto drive 2 of the same image.
          std::thread tool([&] {
            for (int k = 0; k < kFiles; ++k) {
              EXPECT_EQ(runTool(dir.path(), {"--volumes", "volumes", "put", "GAMES:2", "data",
                                             "T" + std::to_string(round) + std::to_string(k)}),
                        0);
            }
          });
          for (int k = 0; k < kFiles; ++k)
            EXPECT_EQ(bbc.ask(req::osfileSave(":0.$.B" + std::to_string(round) + std::to_string(k),
                                              0x1900, 0x8023, Bytes(900, uint8_t(k))),
                              2),
                      wordData({0x1900, 0x8023, 900, 0}) + " | byte 1");
          tool.join();
          const dfs::Disc disc(readFile(image), true);
          EXPECT_EQ(disc.catalogue(0).files.size(), static_cast<size_t>((round + 1) * kFiles));
          EXPECT_EQ(disc.catalogue(1).files.size(), static_cast<size_t>((round + 1) * kFiles));
          if (testing::Test::HasFailure()) break;
        }
        kill(pid, SIGTERM);
      },
      "Serving");
  EXPECT_EQ(server.exitCode, 0) << server.err;
}

// The disc of the MMB file's bytes.
dfs::Disc discOf(const Bytes& mmbFile, int disc) {
  const auto at = static_cast<ptrdiff_t>(dfs::mmb::discOffset(disc));
  return dfs::Disc(Bytes(mmbFile.begin() + at, mmbFile.begin() + at + dfs::mmb::kDiscSize), false);
}

TEST(ServerAndTool, SavesOfBothIntoOneMmbAtOnceAreAllKept) {
  ProgramDir dir("LinkDevice tcp:127.0.0.1:0\nLinkTimeout 5\n");
  const std::string mmb = dir.path() + "/volumes/GAMES.mmb";
  writeFile(dir.path() + "/blank.ssd", dfs::blankImage(false, 80));
  ASSERT_EQ(runTool(dir.path(), {"new", mmb, "--discs", "3"}), 0);
  ASSERT_EQ(runTool(dir.path(), {"insert", mmb, "0", "blank.ssd"}), 0);
  ASSERT_EQ(runTool(dir.path(), {"insert", mmb, "1", "blank.ssd"}), 0);
  ASSERT_EQ(runTool(dir.path(), {"title", mmb + ":1", "OTHER"}), 0);
  writeFile(dir.path() + "/data", Bytes(700, 0x55));
  constexpr int kRounds = 4;
  constexpr int kFiles = 4;  // of each program in a round
  ProgramResult server = runProgram(
      {}, dir.path(), 120,
      [&](pid_t pid, const std::string& out) {
        TcpMachine bbc("127.0.0.1", portOf(out));
        EXPECT_EQ(bbc.openSession(), "byte 92");
        // The formatted discs by number, and disc 2 (unformatted) not at all.
        const std::string listed = bbc.ask({{136}, bytesOf("GAMES*")}, 1);
        EXPECT_NE(listed.find("GAMES:0\r\nGAMES:1\r\n"), std::string::npos) << listed;
        EXPECT_EQ(listed.find("GAMES:2"), std::string::npos) << listed;
        EXPECT_EQ(bbc.ask({{135}, bytesOf("GAMES:2")}, 2),
                  "text Volume 'GAMES:2' missing or invalid\r\n | byte 0");
        EXPECT_EQ(bbc.ask({{135}, bytesOf("games:other")}, 2),
                  "text Volume changed to 'GAMES:1'\r\n | byte 1");
        EXPECT_EQ(bbc.ask({{135}, bytesOf("GAMES:0")}, 2),
                  "text Volume changed to 'GAMES:0'\r\n | byte 1");
        for (int round = 0; round < kRounds; ++round) {
          SCOPED_TRACE(round);
          // The BBC saves onto disc 0 while the tool puts onto disc 0 and disc 1 in turn.
          std::thread tool([&] {
            for (int k = 0; k < kFiles; ++k)
              EXPECT_EQ(runTool(dir.path(), {"put", mmb + ":" + std::to_string(k % 2), "data",
                                             "T" + std::to_string(round) + std::to_string(k)}),
                        0);
          });
          for (int k = 0; k < kFiles; ++k)
            EXPECT_EQ(bbc.ask(req::osfileSave(":0.$.B" + std::to_string(round) + std::to_string(k),
                                              0x1900, 0x8023, Bytes(900, uint8_t(k))),
                              2),
                      wordData({0x1900, 0x8023, 900, 0}) + " | byte 1");
          tool.join();
          const Bytes file = readFile(mmb);
          EXPECT_EQ(discOf(file, 0).catalogue(0).files.size(),
                    static_cast<size_t>((round + 1) * (kFiles + kFiles / 2)));
          EXPECT_EQ(discOf(file, 1).catalogue(0).files.size(),
                    static_cast<size_t>((round + 1) * kFiles / 2));
          if (testing::Test::HasFailure()) break;
        }
        // A disc the tool locks in the MMB is read still, but refuses a save.
        ASSERT_EQ(runTool(dir.path(), {"lock", mmb, "0"}), 0);
        EXPECT_EQ(bbc.ask(req::osfileSave(":0.$.LATE", 0x1900, 0x8023, Bytes(10, 1)), 1),
                  "error 193 Read only");
        EXPECT_EQ(bbc.ask(req::osfileReadInfo(":0.$.B00"), 2),
                  wordData({0x1900, 0x8023, 900, 0}) + " | byte 1");
        kill(pid, SIGTERM);
      },
      "Serving");
  EXPECT_EQ(server.exitCode, 0) << server.err;
}

}  // namespace
}  // namespace oxbel::test
