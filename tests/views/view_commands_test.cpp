// The volume tool's views through the real program: list, type, dump and show of files of an
// image and a volume, put --basic, textconv without a configuration, and git diff through it.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "tests/support/Files.h"
#include "tests/support/RunProgram.h"
#include "tests/support/TestData.h"
#include "views/Basic.h"

namespace oxbel::test {
namespace {

// The tests run the volume program, and once git, as child processes that start inside a fresh
// temporary directory, then compare exit status, standard output and standard error with expected
// text. runIn does the launching, and tool puts the --volumes option in front so that volumes are
// found under vols in that directory. A volume has to exist, through new, import or files written
// by hand, before a view can read it. Relative names such as drawn.png therefore land in the
// temporary directory, where the tests look for them afterwards.
const std::string kKeyboardFolder = kInfDir + "/blitter-65xx-code/src/demos/scroll1/data";

// The arguments come by value because exec wants writable char pointers, which here point straight
// into these strings.
ProgramResult runIn(const std::string& workDir, const std::string& program,
                    std::vector<std::string> args) {
  return runInChild([&] {
    // The child leaves with _exit, which skips exit handlers and does not flush stdio buffers
    // inherited from the test process. Status 126 marks a directory that could not be entered; no
    // test here expects it.
    if (chdir(workDir.c_str()) != 0) _exit(126);
    std::vector<char*> argv = {const_cast<char*>(program.c_str())};
    // The loop variable must be a reference: a copy would die at the end of its round and leave a
    // dangling pointer in argv. The null pointer pushed afterwards ends the list for exec.
    for (std::string& arg : args) argv.push_back(arg.data());
    argv.push_back(nullptr);
    // A name without a slash, such as git, is searched for in PATH. The call returns only when it
    // fails, so 127 means that the program never started.
    execvp(program.c_str(), argv.data());
    _exit(127);
  });
}

// For example {"list", "B"} runs as --volumes vols list B, with vols taken relative to dir.
ProgramResult tool(const std::string& dir, std::vector<std::string> args) {
  args.insert(args.begin(), {"--volumes", "vols"});
  return runIn(dir, OXBEL_VOLUME_PROGRAM, std::move(args));
}

std::string firstLines(const std::string& text, int lines) {
  size_t end = 0;
  // The stop at npos matters: npos + 1 wraps to 0, and the search would start again from the
  // front.
  for (int i = 0; i < lines && end != std::string::npos; ++i) end = text.find('\n', end + 1);
  return text.substr(0, end == std::string::npos ? text.size() : end + 1);
}

TEST(ViewCommands, ListTypeDumpAndShowAFileOfAnImageOrAVolume) {
  ASSERT_TRUE(dfsFolderPresent());
  ASSERT_TRUE(infFolderPresent());
  TempDir dir;
  const std::string welcome = kDfsDir + "/Welcome.ssd";
  // The cases below read PICS, so a failed import ends the test here.
  ASSERT_EQ(tool(dir.path(), {"import", kKeyboardFolder, "PICS"}).exitCode, 0);

  // One command line and what it must give. The failure label uses args[0] and args[2], so a case
  // needs at least three arguments: command, place and file.
  struct Case {
    std::vector<std::string> args;
    // In these cases 1 means that the file or drive cannot serve the request, and 2 that the
    // options are wrong or do not fit together.
    int status;
    // The number of newlines here sets how many lines are compared; empty means that nothing may
    // be printed.
    std::string out;  // the first lines of standard output
    // Notes arrive here even when the status is 0. Empty means that standard error must be empty
    // too.
    std::string err;  // a part of standard error
  };
  // The dump of S.BACK starts at 2FD0; 48 bytes, or &30, further on is 3000, where a MODE 0 screen
  // begins, hence the --offset 48 in the notes. The two dumps of !BOOT show eight bytes a row by
  // default and sixteen with --width 16, the 0D standing as a dot in the text column.
  const Case cases[] = {
      {{"list", welcome, "W.CLOCK"}, 0, "   10 REM CLOCK\n   40 ONERRORGOTO50\n", ""},
      {{"list", welcome, ":0.W.CLOCK"}, 0, "   10 REM CLOCK\n", ""},
      {{"list", welcome, ":2.W.CLOCK"}, 1, "", "has drive 0 only"},
      {{"show", welcome, "W.CLOCK"}, 0, "   10 REM CLOCK\n", ""},
      {{"list", welcome, "$.!B"},
       0,
       "   10 MODE 7\n",
       "note: lines 40, 120, 130 and 160 of '$.!B' hold bytes that no typed line makes"},
      {{"list", "PICS", "S.BACK"},
       1,
       "",
       "oxbel-volume: 'S.BACK' is no BASIC program: at offset &0, a line begins with 0x00 "
       "instead of 0x0D\n"},
      {{"type", "PICS", "$.!BOOT"}, 0, "*VNVDU ON\n*TV 255 1\n", ""},
      {{"show", "PICS", "$.!BOOT"}, 0, "*VNVDU ON\n", ""},
      {{"dump", "PICS", "$.!BOOT"}, 0, "ABCD 2A 56 4E 56 44 55 20 4F  *VNVDU O\n", ""},
      {{"dump", "PICS", "$.!BOOT", "--width", "16"},
       0,
       "ABCD 2A 56 4E 56 44 55 20 4F 4E 0D 2A 54 56 20 32 35  *VNVDU ON.*TV 25\n",
       ""},
      {{"show", "PICS", "S.BACK"},
       0,
       "2FD0 00 00 00 4C 25 02 71 42  ...L%.qB\n",
       "--as screen --offset 48 -o OUT.png draws it"},
      {{"show", "PICS", "S.BACK", "--as", "screen"},
       2,
       "",
       "a screen is drawn into a PNG file: give -o OUT.png"},
      {{"show", "PICS", "S.BACK", "--as", "pixels"}, 2, "", "--as is basic, text, dump or screen"},
      // An option of a screen asks for one.
      {{"show", "PICS", "S.BACK", "-o", "drawn.png"},
       0,
       "Drew 'S.BACK' as a MODE 0 screen into 'drawn.png'\n",
       "--offset 48 draws it from the screen's start"},
      {{"show", "PICS", "S.BACK", "--palette", "@0"},
       2,
       "",
       "a screen is drawn into a PNG file: give -o OUT.png"},
      {{"show", "PICS", "S.BACK", "--as", "dump", "--offset", "48", "-o", "x.png"},
       2,
       "",
       "oxbel-volume: --offset and -o draw a screen, not --as dump\n"},
      {{"show", "PICS", "$.!BOOT", "-o", "x.png"},
       1,
       "",
       "'$.!BOOT' has the length and load address of no screen; give --mode N"},
      {{"list", "PICS", "S.NONE"}, 1, "", "file 'S.NONE' not found on PICS"},
      {{"type", "PICS", "S.BACK", "--width", "8"}, 2, "", "--width does not go with type"},
  };
  for (const Case& c : cases) {
    const ProgramResult run = tool(dir.path(), c.args);
    const std::string what = c.args[0] + " " + c.args[2];
    EXPECT_EQ(run.exitCode, c.status) << what << ": " << run.err;
    EXPECT_EQ(firstLines(run.out, static_cast<int>(std::count(c.out.begin(), c.out.end(), '\n'))),
              c.out)
        << what;
    // Searching for an empty string succeeds at position 0, so this check alone would let
    // unexpected messages through; the next one catches them.
    EXPECT_NE(run.err.find(c.err), std::string::npos) << what << ": " << run.err;
    if (c.err.empty()) {
      EXPECT_EQ(run.err, "") << what;
    }
  }
  // One case draws drawn.png with status 0. Both cases that name x.png are refused and must leave
  // no file behind.
  EXPECT_GT(readFile(dir.path() + "/drawn.png").size(), 1000u);
  EXPECT_FALSE(exists(dir.path() + "/x.png"));
}

TEST(ViewCommands, ShowDrawsTheKeyboardScreenIntoAPng) {
  ASSERT_TRUE(infFolderPresent());
  TempDir dir;
  ASSERT_EQ(tool(dir.path(), {"import", kKeyboardFolder, "PICS"}).exitCode, 0);
  // The mode is given outright, since the table above shows that S.BACK is drawn as MODE 0 without
  // it.
  const ProgramResult drawn = tool(dir.path(), {"show", "PICS", "S.BACK", "--mode", "2", "--offset",
                                                "48", "--palette", "@0", "-o", "back.png"});
  ASSERT_EQ(drawn.exitCode, 0) << drawn.err;
  EXPECT_EQ(drawn.out, "Drew 'S.BACK' as a MODE 2 screen into 'back.png'\n");
  const Bytes png = readFile(dir.path() + "/back.png");
  // This has to stop the test on a short file, because the iterators below assume at least four
  // bytes.
  ASSERT_GT(png.size(), 1000u);
  // A PNG file opens with the byte 0x89, so the letters stand at offsets 1 to 3.
  EXPECT_EQ(Bytes(png.begin() + 1, png.begin() + 4), bytesOf("PNG"));
  // A palette file of the wrong size, and one of the right size.
  writeFile(dir.path() + "/five", Bytes(5, 0));
  // Five bytes do not divide into triples, so the palette is refused.
  EXPECT_EQ(tool(dir.path(), {"show", "PICS", "S.BACK", "--mode", "2", "--offset", "48",
                              "--palette", "five", "-o", "x.png"})
                .err,
            "oxbel-volume: the palette 'five' is not RGB triples of three bytes each\n");
  // Six bytes make two colours, black and green, enough for the two-colour MODE 0.
  writeFile(dir.path() + "/mono", Bytes{0, 0, 0, 0, 255, 0});
  EXPECT_EQ(tool(dir.path(), {"show", "PICS", "S.BACK", "--mode", "0", "--palette", "mono", "-o",
                              "mono.png", "--offset", "48"})
                .exitCode,
            0);
}

TEST(ViewCommands, ShowsAModeSevenScreenAsTextWithSextants) {
  TempDir dir;
  ASSERT_EQ(tool(dir.path(), {"new", "T"}).exitCode, 0);
  // A MODE 7 screen is 25 rows of 40 characters, 1000 bytes.
  Bytes screen(1000, ' ');
  const Bytes row = {0x81, 'H', 'i', 0x97, 0xFF, 0xB5};
  std::copy(row.begin(), row.end(), screen.begin());
  writeFile(dir.path() + "/screen", screen);
  // The length of 1000 together with the load address 7C00 lets show recognise the screen without
  // --as or --mode.
  ASSERT_EQ(tool(dir.path(), {"put", "T", "screen", "$.SCREEN", "--load", "7C00"}).exitCode, 0);
  const ProgramResult shown = tool(dir.path(), {"show", "T", "SCREEN"});
  ASSERT_EQ(shown.exitCode, 0) << shown.err;
  // The bytes 0x81 and 0x97 come out as blanks, 0xFF as a full block and 0xB5 as a left half
  // block. The spaces that fill the row are cut off, so the blank second row is an empty line.
  EXPECT_EQ(firstLines(shown.out, 2), " Hi \u2588\u258C\n\n");
  // Teletext is no picture: what would draw one is refused, and nothing is shown.
  for (const std::vector<std::string>& options : std::vector<std::vector<std::string>>{
           {"-o", "s.png"}, {"--mode", "7", "--palette", "@0", "-o", "s.png"}}) {
    std::vector<std::string> args = {"show", "T", "SCREEN"};
    args.insert(args.end(), options.begin(), options.end());
    const ProgramResult refused = tool(dir.path(), args);
    EXPECT_EQ(refused.exitCode, 1);
    EXPECT_EQ(refused.out, "");
    // The message names just the options that would draw. The two-word set has -o alone; the
    // longer one adds --palette, while --mode 7 is not objected to.
    EXPECT_NE(refused.err.find("'$.SCREEN' is shown as a MODE 7 screen, which is teletext text on "
                               "standard output and no picture: leave out " +
                               std::string(options.size() == 2 ? "-o" : "--palette and -o")),
              std::string::npos)
        << refused.err;
  }
  EXPECT_FALSE(exists(dir.path() + "/s.png"));
}

TEST(ViewCommands, PutBasicTokenisesAListingThatListsBack) {
  TempDir dir;
  ASSERT_EQ(tool(dir.path(), {"new", "B"}).exitCode, 0);
  // The abbreviation P. is stored as the PRINT token, so the listing further down shows the full
  // word.
  const std::string listing = "   10 REM Hello\n   20 P.\"HI\":GOTO 10\n";
  writeFile(dir.path() + "/hello.txt", listing);
  const ProgramResult put = tool(dir.path(), {"put", "--basic", "hello.txt", "B", "HELLO"});
  ASSERT_EQ(put.exitCode, 0) << put.err;
  // Without a drive or directory, HELLO goes to drive 0 and directory $, whose host file is
  // _doHELLO.
  const FileInfo info = sidecarOf(dir.path() + "/vols/B/0/_doHELLO");
  // No addresses were given, so these are the defaults of put --basic; --load E00 below replaces
  // the first.
  EXPECT_EQ(info.load, 0x1900u);
  EXPECT_EQ(info.exec, 0x8023u);
  EXPECT_EQ(tool(dir.path(), {"list", "B", "HELLO"}).out,
            "   10 REM Hello\n   20 PRINT\"HI\":GOTO 10\n");
  ASSERT_EQ(tool(dir.path(), {"put", "--basic", "hello.txt", "B", "H2", "--load", "E00"}).exitCode,
            0);
  EXPECT_EQ(sidecarOf(dir.path() + "/vols/B/0/_doH2").load, 0xE00u);

  writeFile(dir.path() + "/bad.txt", std::string("10 PRINT\nPRINT\n99999 END\n"));
  const ProgramResult bad = tool(dir.path(), {"put", "--basic", "bad.txt", "B", "BAD"});
  EXPECT_EQ(bad.exitCode, 1);
  EXPECT_EQ(bad.err,
            "oxbel-volume: the listing 'bad.txt', line 2: no line number (and 1 more lines)\n");
  EXPECT_FALSE(exists(dir.path() + "/vols/B/0/_doBAD"));
}

TEST(ViewCommands, ListsAProgramWithMachineCodeAfterItAndSaysWhereThatLies) {
  TempDir dir;
  ASSERT_EQ(tool(dir.path(), {"new", "B"}).exitCode, 0);
  Bytes program = views::tokenise("10 CALL &1913\n").bytes;
  // Taken before the machine code is appended, since this is the offset at which the code starts.
  const size_t end = program.size();
  const Bytes code = {0xA9, 0x07, 0x4C, 0xEE, 0xFF};  // LDA #7: JMP OSWRCH
  program.insert(program.end(), code.begin(), code.end());
  writeFile(dir.path() + "/prog", program);
  ASSERT_EQ(tool(dir.path(), {"put", "B", "prog", "PROG", "--load", "FFFF1900"}).exitCode, 0);
  char where[40];
  // Both numbers are worked out from end, so the expected note follows the tokeniser's length. The
  // address uses 1900, the low half of the load address FFFF1900.
  std::snprintf(where, sizeof where, "offset &%zX (address &%zX)", end, 0x1900 + end);
  const std::string said =
      "oxbel-volume: note: 5 bytes follow the program's end marker in "
      "'$.PROG', from " +
      std::string(where) + "; they are not listed\n";
  // Both commands must print the same listing, with the note on standard error so that standard
  // output holds the program alone.
  for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
           {"list", "B", "PROG"}, {"show", "B", "PROG", "--as", "basic"}}) {
    const ProgramResult listed = tool(dir.path(), args);
    EXPECT_EQ(listed.exitCode, 0) << args[0];
    EXPECT_EQ(listed.out, "   10 CALL &1913\n") << args[0];
    EXPECT_EQ(listed.err, said) << args[0];
  }
  // Without its end marker the bytes are no program.
  writeFile(dir.path() + "/cut", Bytes(program.begin(), program.begin() + end - 1));
  // The cut file stops one byte early and so loses the last byte of the end marker.
  ASSERT_EQ(tool(dir.path(), {"put", "B", "cut", "CUT"}).exitCode, 0);
  EXPECT_EQ(tool(dir.path(), {"list", "B", "CUT"}).exitCode, 1);
}

TEST(ViewCommands, TextconvNeedsNoConfigurationAndReadsTheSidecar) {
  TempDir dir;
  // A program with its .lea, binary bytes with an .inf, and a text.
  writeFile(dir.path() + "/PROG", Bytes{0x0D, 0, 10, 5, 0xF1, 0x0D, 0xFF});
  writeSidecar(dir.path() + "/PROG", 0x1900, 0x8023, 0);
  // Twenty bytes fill one dump row of sixteen and leave four for a second, which shows how a short
  // row is padded.
  Bytes binary(20);
  for (size_t i = 0; i < binary.size(); ++i) binary[i] = static_cast<uint8_t>(i);
  writeFile(dir.path() + "/BIN", binary);
  writeFile(dir.path() + "/BIN.inf", std::string("$.BIN 2000 2000\n"));
  writeFile(dir.path() + "/NOTES", std::string("one\rtwo\r"));
  // These calls go through runIn, so no --volumes is passed. The stored line is 0D, the number 00
  // 0A, the length 5 counted from the 0D, then the token F1. The number is padded to five columns,
  // and no space follows because none is stored.
  EXPECT_EQ(runIn(dir.path(), OXBEL_VOLUME_PROGRAM, {"textconv", "PROG"}).out, "   10PRINT\n");
  EXPECT_EQ(runIn(dir.path(), OXBEL_VOLUME_PROGRAM, {"textconv", "NOTES"}).out, "one\ntwo\n");
  // The rows count from 0000 although the .inf gives the load address 2000.
  EXPECT_EQ(runIn(dir.path(), OXBEL_VOLUME_PROGRAM, {"textconv", "BIN"}).out,
            "0000 00 01 02 03 04 05 06 07 08 09 0A 0B 0C 0D 0E 0F  ................\n"
            "0010 10 11 12 13 ** ** ** ** ** ** ** ** ** ** ** **  ....\n");
  const ProgramResult missing = runIn(dir.path(), OXBEL_VOLUME_PROGRAM, {"textconv", "GONE"});
  EXPECT_EQ(missing.exitCode, 1);
  EXPECT_EQ(missing.err, "oxbel-volume: cannot read 'GONE': No such file or directory\n");
}

// The README's set-up: git diff shows the line of a program that changed, as a listing.
TEST(ViewCommands, GitDiffShowsTheChangedListingLine) {
  TempDir dir;
  const std::string repo = dir.path() + "/repo";
  // EXPECT is used because the lambda returns a value, and a fatal ASSERT needs a void function.
  auto git = [&](std::vector<std::string> args) {
    const ProgramResult run = runIn(repo, "git", std::move(args));
    EXPECT_EQ(run.exitCode, 0) << run.err;
    return run.out;
  };
  // This write comes before the first git call, which can only change into repo once the folder
  // exists.
  writeFile(repo + "/volumes/GAMES/0/.keep", std::string());
  git({"init", "-q"});
  // A commit needs an identity, and the machine that runs the test may have none configured.
  git({"config", "user.email", "test@example.com"});
  git({"config", "user.name", "Test"});
  // Git appends the name of a file holding the content, so the program sees textconv and one path.
  git({"config", "diff.oxbel.textconv", std::string(OXBEL_VOLUME_PROGRAM) + " textconv"});
  writeFile(repo + "/.gitattributes", std::string("volumes/** diff=oxbel\n"));
  const std::string program = repo + "/volumes/GAMES/0/_doMENU";
  // Stores a listing as MENU, the second time over the first. The listing itself lies outside
  // repo, so it is not committed.
  auto save = [&](const std::string& listing) {
    writeFile(dir.path() + "/menu.txt", listing);
    writeFile(repo + "/oxbel.cnf", std::string("VolumePath volumes\nQuickyPath volumes/GAMES\n"));
    const ProgramResult put = runIn(repo, OXBEL_VOLUME_PROGRAM,
                                    {"--volumes", "volumes", "put", "--basic",
                                     dir.path() + "/menu.txt", "GAMES", "MENU", "--force"});
    ASSERT_EQ(put.exitCode, 0) << put.err;
  };
  // GAMES is built by hand with the same two files that the new command writes; this must precede
  // the first save.
  writeFile(repo + "/volumes/GAMES/FnTrans", Bytes{1});
  writeFile(repo + "/volumes/GAMES/BootOpt", Bytes(8, 0));
  writeFile(repo + "/volumes/GAMES/2/.keep", std::string());
  save("10 MODE 7\n20 PRINT \"OLD\"\n30 GOTO 20\n");
  git({"add", "-A"});
  git({"commit", "-q", "-m", "first"});
  // The change stays unstaged, which is what a plain git diff compares with the index.
  save("10 MODE 7\n20 PRINT \"NEW\"\n30 GOTO 20\n");
  const std::string diff = git({"diff"});
  EXPECT_NE(diff.find("\n-   20 PRINT \"OLD\"\n+   20 PRINT \"NEW\"\n"), std::string::npos) << diff;
  // One blank is the diff's mark for an unchanged line, and three more pad the number 30 to five
  // columns.
  EXPECT_NE(diff.find("    30 GOTO 20\n"), std::string::npos) << diff;
  git({"commit", "-q", "-a", "-m", "second"});
  const std::string log = git({"log", "-p", "-1"});
  EXPECT_NE(log.find("+   20 PRINT \"NEW\""), std::string::npos) << log;
}

}  // namespace
}  // namespace oxbel::test
