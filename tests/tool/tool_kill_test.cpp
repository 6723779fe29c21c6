// The volume tool killed with SIGKILL at seeded random moments while it imports or compacts:
// an image holds its old bytes or its new ones, a directory volume none of the imported files
// or all of them once the tool has run again or the server has mounted it, and no temporary
// stays behind after that.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "dfs/DfsImage.h"
#include "tests/support/Files.h"
#include "tests/support/RunProgram.h"

namespace oxbel::test {
namespace {

namespace fs = std::filesystem;

constexpr int kRounds = 40;

// Runs the tool in workDir with args and kills it after delay; false when it ended before.
bool runAndKill(const std::string& workDir, std::vector<std::string> args,
                std::chrono::microseconds delay) {
  if (args[0] != "--volumes") args.insert(args.begin(), {"--volumes", "volumes"});
  const pid_t pid = fork();
  if (pid == 0) {
    if (chdir(workDir.c_str()) != 0) _exit(126);
    freopen("/dev/null", "w", stdout);
    freopen("/dev/null", "w", stderr);
    std::vector<char*> argv = {const_cast<char*>(OXBEL_VOLUME_PROGRAM)};
    for (std::string& arg : args) argv.push_back(arg.data());
    argv.push_back(nullptr);
    execv(OXBEL_VOLUME_PROGRAM, argv.data());
    _exit(127);
  }
  std::this_thread::sleep_for(delay);
  kill(pid, SIGKILL);
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFSIGNALED(status);
}

ProgramResult runTool(const std::string& workDir, std::vector<std::string> args) {
  if (args[0] != "--volumes") args.insert(args.begin(), {"--volumes", "volumes"});
  return runInChild([&] {
    if (chdir(workDir.c_str()) != 0) _exit(126);
    std::vector<char*> argv = {const_cast<char*>(OXBEL_VOLUME_PROGRAM)};
    for (std::string& arg : args) argv.push_back(arg.data());
    argv.push_back(nullptr);
    execv(OXBEL_VOLUME_PROGRAM, argv.data());
    _exit(127);
  });
}

// The hidden entries of dir: what an interrupted write left.
std::vector<std::string> hiddenEntries(const std::string& dir) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(dir))
    if (entry.path().filename().string().starts_with("."))
      names.push_back(entry.path().filename().string());
  return names;
}

// A folder of files with .inf sidecars: F0 to F(n-1) of size bytes each.
void makeInfFolder(const std::string& dir, int n, size_t size) {
  fs::create_directories(dir);
  for (int i = 0; i < n; ++i) {
    const std::string name = "F" + std::to_string(i);
    writeFile(dir + "/" + name, Bytes(size, static_cast<uint8_t>(i)));
    writeFile(dir + "/" + name + ".inf", "$." + name + " 00001900 00008023\n");
  }
}

TEST(ToolKill, AKilledImageWriteLeavesTheOldOrNewImageAndNoTemporaryAfterTheNextRun) {
  TempDir dir;
  makeInfFolder(dir.path() + "/files", 20, 5000);
  const std::string image = dir.path() + "/images/GAMES.dsd";
  fs::create_directories(dir.path() + "/images");
  // The image before: files with gaps between them, for compact to close.
  writeFile(image, dfs::blankImage(true, 80));
  ASSERT_EQ(runTool(dir.path(), {"import", "files", image}).exitCode, 0);
  for (int i = 0; i < 20; i += 2)
    ASSERT_EQ(runTool(dir.path(), {"delete", image, "F" + std::to_string(i)}).exitCode, 0);
  const Bytes before = readFile(image);
  // What each command makes of it when it runs to its end.
  std::vector<std::vector<std::string>> commands = {{"compact", image},
                                                    {"import", "files", image + ":2"}};
  std::vector<Bytes> after;
  for (const auto& command : commands) {
    ASSERT_EQ(runTool(dir.path(), command).exitCode, 0);
    after.push_back(readFile(image));
    writeFile(image, before);
  }
  std::mt19937 random(20270103);
  std::uniform_int_distribution<int> delayUs(500, 12000);
  int killed = 0, leftByKills = 0;
  for (int round = 0; round < kRounds; ++round) {
    SCOPED_TRACE(round);
    const size_t c = static_cast<size_t>(round) % commands.size();
    writeFile(image, before);
    if (runAndKill(dir.path(), commands[c], std::chrono::microseconds(delayUs(random)))) ++killed;
    const Bytes now = readFile(image);
    EXPECT_TRUE(now == before || now == after[c]) << "an image neither old nor new";
    leftByKills += static_cast<int>(hiddenEntries(dir.path() + "/images").size());
    ASSERT_EQ(runTool(dir.path(), commands[c]).exitCode, 0);
    EXPECT_EQ(hiddenEntries(dir.path() + "/images"), std::vector<std::string>{});
    if (HasFailure()) break;
  }
  std::printf("tool kill test (image): %d kills, %d temporaries found after them\n", killed,
              leftByKills);
}

TEST(ToolKill, AKilledImportIntoADirectoryVolumeLeavesNoneOrAllOnceTheToolRunsAgain) {
  TempDir dir;
  constexpr int kFiles = 40;
  makeInfFolder(dir.path() + "/files", kFiles, 20000);
  auto count = [&] {
    int files = 0;
    for (const auto& entry : fs::directory_iterator(dir.path() + "/volumes/GAMES/0"))
      if (!entry.path().filename().string().starts_with(".")) ++files;
    return files;
  };
  // The server's configuration, for the rounds that it tidies up.
  writeFile(dir.path() + "/oxbel.cnf",
            std::string("LinkDevice tcp:127.0.0.1:0\nDefaultVolume GAMES\n"));
  for (const char* drive : {"/quicky/_/0", "/quicky/_/2"})
    fs::create_directories(dir.path() + drive);
  // Run to its end, the import takes every file.
  ASSERT_EQ(runTool(dir.path(), {"new", "GAMES"}).exitCode, 0);
  ASSERT_EQ(runTool(dir.path(), {"import", "files", "GAMES"}).exitCode, 0);
  ASSERT_EQ(count(), 2 * kFiles);
  std::mt19937 random(20270104);
  std::uniform_int_distribution<int> delayUs(500, 25000);
  int killed = 0, partial = 0;
  for (int round = 0; round < kRounds; ++round) {
    SCOPED_TRACE(round);
    fs::remove_all(dir.path() + "/volumes");
    ASSERT_EQ(runTool(dir.path(), {"--volumes", "volumes", "new", "GAMES"}).exitCode, 0);
    if (runAndKill(dir.path(), {"--volumes", "volumes", "import", "files", "GAMES"},
                   std::chrono::microseconds(delayUs(random))))
      ++killed;
    if (count() != 0 && count() != 2 * kFiles) ++partial;
    // The next run of the tool on the volume, or the server mounting it, finishes or undoes
    // what the kill interrupted.
    if (round % 2 == 0) {
      ASSERT_EQ(runTool(dir.path(), {"--volumes", "volumes", "cat", "GAMES"}).exitCode, 0);
    } else {
      const ProgramResult served = runProgram(
          {}, dir.path(), 20, [](pid_t pid, const std::string&) { kill(pid, SIGTERM); }, "Serving");
      ASSERT_EQ(served.exitCode, 0) << served.err;
    }
    const int files = count();
    EXPECT_TRUE(files == 0 || files == 2 * kFiles) << files << " of " << 2 * kFiles;
    for (const char* drive : {"", "/0", "/2"})
      EXPECT_EQ(hiddenEntries(dir.path() + "/volumes/GAMES" + drive), std::vector<std::string>{})
          << drive;
    if (HasFailure()) break;
  }
  std::printf("tool kill test (directory): %d kills, %d left part of the import\n", killed,
              partial);
}

}  // namespace
}  // namespace oxbel::test
