// The volume tool as a program: what it answers before reading anything, options written with
// their values either way, addresses in every form the BBC writes them, and its counts.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "common/Version.h"
#include "tests/support/Files.h"
#include "tests/support/Rig.h"
#include "tests/support/RunProgram.h"
#include "tests/tool/VolumeRig.h"

namespace oxbel::test {
namespace {

// Replaces a child process with the real program, so argument parsing and exit codes are tested
// end to end. The working directory is set first, because relative paths and oxbel.cnf are looked
// up from there. Exit codes 126 (chdir failed) and 127 (execv failed) can't be mistaken for the 0,
// 1 and 2 these tests expect of the tool.
ProgramResult runVolumeProgram(const std::string& workDir, std::vector<std::string> args) {
  return runInChild([&] {
    if (chdir(workDir.c_str()) != 0) _exit(126);
    // execv wants pointers to non-const char but does not change the strings, so the cast is
    // harmless. The first entry is the program's own name, as argv[0].
    std::vector<char*> argv = {const_cast<char*>(OXBEL_VOLUME_PROGRAM)};
    // These pointers lead into the strings of args, so args must not grow or change between here
    // and execv.
    for (std::string& arg : args) argv.push_back(arg.data());
    // execv finds the end of the list by this null pointer.
    argv.push_back(nullptr);
    execv(OXBEL_VOLUME_PROGRAM, argv.data());
    // Reached when execv returns, which it does on failure alone. _exit leaves without running the
    // exit handlers the child shares with the test program.
    _exit(127);
  });
}

TEST(VolumeProgram, HelpAndVersionAreAnsweredBeforeTheConfiguration) {
  // No oxbel.cnf and no --volumes: any command would fail for want of them.
  TempDir dir;
  // The third list asks for help after a command and a volume that does not exist: help must win
  // over running the command.
  for (const std::vector<std::string>& args :
       std::vector<std::vector<std::string>>{{"--help"}, {"-h"}, {"cat", "Games", "--help"}}) {
    ProgramResult help = runVolumeProgram(dir.path(), args);
    EXPECT_EQ(help.exitCode, 0) << args.back() << help.err;
    EXPECT_TRUE(help.out.starts_with("usage: oxbel-volume ")) << help.out;
    EXPECT_EQ(help.err, "");
  }
  // A command's own help: its forms and what they do, the options it takes, the way to the
  // rest; no other command.
  struct Help {
    std::vector<std::string> args;
    // Texts that must appear in the help, and texts that must be left out of it.
    std::vector<std::string> shown, left;
  };
  // The first entry's text spans a line break, so it also pins the order of the two forms and the
  // indent that lines up the second. The second entry has a global option before the command,
  // which must not hide which command is meant.
  const Help helps[] = {
      {{"cat", "--help"},
       {"usage: oxbel-volume cat PLACE [--json]\n       oxbel-volume cat MMB [--json]\n",
        "  --json ", "oxbel-volume --help"},
       {"  put ", "--width", "Exit status"}},
      {{"--volumes", "v", "show", "-h"},
       {"show PLACE", "  --palette P", "  --width 8|16"},
       {"--discs", "  list PLACE"}},
      {{"put", "x", "--help"},
       {"put PLACE HOSTFILE", "put --basic LISTING", "  --basic 2|4"},
       {"  get ", "--json"}},
  };
  for (const Help& h : helps) {
    ProgramResult help = runVolumeProgram(dir.path(), h.args);
    EXPECT_EQ(help.exitCode, 0) << h.args[0];
    for (const std::string& text : h.shown)
      EXPECT_NE(help.out.find(text), std::string::npos) << text << " in\n" << help.out;
    for (const std::string& text : h.left)
      EXPECT_EQ(help.out.find(text), std::string::npos) << text << " in\n" << help.out;
  }
  ProgramResult version = runVolumeProgram(dir.path(), {"--version"});
  EXPECT_EQ(version.exitCode, 0);
  EXPECT_EQ(version.out, "oxbel-volume " + std::string(kVersion) + "\n");
}

TEST(VolumeProgram, AnImagePathNeedsNoConfiguration) {
  // No oxbel.cnf: an image is found by its path, however it is written; a broken oxbel.cnf is
  // not read for one either.
  TempDir dir;
  writeFile(dir.path() + "/data", std::string("DATA"));
  std::filesystem::create_directory(dir.path() + "/sub");
  // A bare name, a relative path with an upper-case extension, and an absolute path into a
  // subfolder.
  for (const std::string& image :
       {std::string("game.ssd"), std::string("./two.DSD"), dir.path() + "/sub/abs.ssd"}) {
    ASSERT_EQ(runVolumeProgram(dir.path(), {"new", image}).exitCode, 0) << image;
    ProgramResult put = runVolumeProgram(dir.path(), {"put", image, "data", "$.D"});
    EXPECT_EQ(put.exitCode, 0) << image << ": " << put.err;
    // An image takes a drive suffix just as a volume name does.
    ProgramResult cat = runVolumeProgram(dir.path(), {"cat", image + ":0"});
    EXPECT_EQ(cat.exitCode, 0) << image << ": " << cat.err;
    // The last column is the file's start sector. Sectors 0 and 1 hold the DFS catalogue, so the
    // first file stored begins at 002.
    EXPECT_EQ(bootAndFiles(cat.out), "Boot option 0\n$.D           00000000 00000000 000004 002\n");
    ProgramResult typed = runVolumeProgram(dir.path(), {"type", image, "D"});
    EXPECT_EQ(typed.out, "DATA") << image << ": " << typed.err;
    ProgramResult exported = runVolumeProgram(dir.path(), {"export", image, "out"});
    EXPECT_EQ(exported.exitCode, 0) << image << ": " << exported.err;
    // The configuration reader refuses this port, so the cat below would fail if it read the file
    // at all.
    writeFile(dir.path() + "/oxbel.cnf", std::string("LinkPort 999\n"));
    EXPECT_EQ(runVolumeProgram(dir.path(), {"cat", image}).exitCode, 0) << image;
    // The next image must again start with no configuration present.
    std::filesystem::remove(dir.path() + "/oxbel.cnf");
  }
  // A volume name needs one, or --volumes.
  ProgramResult named = runVolumeProgram(dir.path(), {"cat", "Games"});
  EXPECT_EQ(named.exitCode, 1);
  EXPECT_EQ(named.err,
            "oxbel-volume: no oxbel.cnf in the current directory says where volume 'Games' is; "
            "give --volumes DIR\n");
  // The image itself is readable by its path; it is the volume name that needs a configuration.
  // The check after this one shows that no default folder was made on the way to the error.
  EXPECT_EQ(runVolumeProgram(dir.path(), {"unpack", "game.ssd", "Games"}).exitCode, 1);
  EXPECT_FALSE(std::filesystem::exists(dir.path() + "/volumes"));
}

TEST(VolumeProgram, OptionValuesAndAddressesInEveryForm) {
  TempDir dir;
  ASSERT_EQ(runVolumeProgram(dir.path(), {"--volumes=vols", "new", "Games"}).exitCode, 0);
  writeFile(dir.path() + "/data", std::string("DATA"));
  struct Case {
    std::vector<std::string> options;
    std::string info;
  };
  // With --load alone the execution address follows it, hence 1900 twice in the first case. The
  // others cover both prefixes, either letter case, and a value joined by '=' or given as the next
  // argument.
  const std::vector<Case> cases = {
      {{"--load", "1900"}, "00001900 00001900"},
      {{"--load=&1900", "--exec=0x8023"}, "00001900 00008023"},
      {{"--load", "0XFFFF0E00", "--exec", "&ffff8023"}, "FFFF0E00 FFFF8023"},
  };
  for (const Case& c : cases) {
    // Storing X again replaces the unlocked file of the round before, so the listing stays at one
    // line.
    std::vector<std::string> args = {"--volumes", "vols", "put", "Games", "data", "X"};
    args.insert(args.end(), c.options.begin(), c.options.end());
    ProgramResult put = runVolumeProgram(dir.path(), args);
    ASSERT_EQ(put.exitCode, 0) << put.err;
    ProgramResult cat = runVolumeProgram(dir.path(), {"--volumes=vols", "cat", "Games"});
    EXPECT_EQ(bootAndFiles(cat.out), "Boot option 0\n$.X           " + c.info + " 000004\n");
  }
  // In turn: a prefix with no digits, twice; a letter that is not hex; nine digits, one too many;
  // and a value that is itself option text, since the argument becomes "--load=--load=".
  for (const char* bad : {"&", "0x", "&19G0", "123456789", "--load="}) {
    ProgramResult refused = runVolumeProgram(
        dir.path(),
        {"--volumes", "vols", "put", "Games", "data", "X", "--load=" + std::string(bad)});
    EXPECT_EQ(refused.exitCode, 2) << bad;
    EXPECT_NE(refused.err.find("--load takes 1 to 8 hex digits"), std::string::npos) << refused.err;
  }
}

TEST(VolumeProgram, CountsAreWrittenAsPeopleWriteThem) {
  TempDir dir;
  ASSERT_EQ(runVolumeProgram(dir.path(), {"--volumes=vols", "new", "Games"}).exitCode, 0);
  writeFile(dir.path() + "/data", std::string("DATA"));
  const std::string out = dir.path() + "/out";
  // The second round exports into the folder the first one filled, and the count must be the
  // volume's two files, written in the plural.
  for (const char* name : {"ONE", "TWO"}) {
    ASSERT_EQ(
        runVolumeProgram(dir.path(), {"--volumes=vols", "put", "Games", "data", name}).exitCode, 0);
    ProgramResult exported =
        runVolumeProgram(dir.path(), {"--volumes=vols", "export", "Games", out});
    EXPECT_EQ(exported.out, std::string("Exported ") + (name[0] == 'O' ? "1 file" : "2 files") +
                                " of Games to '" + out + "', boot option 0 (off)\n");
  }
  // Other was not made beforehand: import creates the volume it is given.
  ProgramResult imported = runVolumeProgram(dir.path(), {"--volumes=vols", "import", out, "Other"});
  EXPECT_EQ(imported.exitCode, 0) << imported.err;
  EXPECT_NE(imported.out.find("Imported 2 files into Other\n"), std::string::npos) << imported.out;
}

}  // namespace
}  // namespace oxbel::test
