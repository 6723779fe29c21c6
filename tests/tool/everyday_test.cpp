// The volume tool's everyday work: text both ways, standard input, wildcards, copy, the export
// of both sides of a disc, and diff.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "tests/support/Files.h"
#include "tests/tool/VolumeRig.h"

namespace oxbel::test {
namespace {

// Runs the volume tool's commands end to end and checks exit codes, output text and the bytes left
// behind. A test starts with a rig whose temporary directory holds both the host files and the
// folder of volumes, so tests share no state. Commands go through run, or through runWithInput
// when the tool has to read standard input. Within a test the order of calls matters, because
// later steps list, fetch or compare what earlier ones stored. ASSERT guards the steps whose
// failure would make the following checks meaningless, and EXPECT the rest.
struct Rig {
  TempDir dir;
  // Built from dir, so it must stay declared after it: members are initialised in the order of
  // declaration.
  std::string volumes = dir.path() + "/volumes";
  std::string path(const std::string& name) const { return dir.path() + "/" + name; }
  ProgramResult run(std::vector<std::string> args) { return volumeTool(volumes, std::move(args)); }
  // The tool with standard input from the file input.
  ProgramResult runWithInput(const std::string& input, std::vector<std::string> args) {
    // Here the arguments go straight to the tool's entry point, so the volumes folder has to be
    // put in front of the command as an option.
    args.insert(args.begin(), {"--volumes", volumes});
    // The lambda replaces descriptor 0 and ends its process, so it has to run in a child; in the
    // test's own process it would end the whole test run.
    return runInChild([&] {
      const int fd = open(input.c_str(), O_RDONLY);
      // 126 keeps a failed redirection apart from the statuses 0, 1 and 2 that the tests expect of
      // the tool. _exit leaves without running exit handlers, while the std::exit below also
      // flushes the output streams.
      if (fd < 0 || dup2(fd, STDIN_FILENO) < 0) _exit(126);
      std::exit(oxbel::volume::run(args));
    });
  }
};

// Built from the whole range, so zero bytes are kept, and a failed comparison prints as text
// instead of a list of numbers.
std::string textOf(const Bytes& bytes) { return {bytes.begin(), bytes.end()}; }

TEST(VolumeText, GoesInWithTheBbcsLineEndsAndComesBackWithTheHosts) {
  Rig rig;
  const std::string image = rig.path("t.ssd");
  ASSERT_EQ(rig.run({"new", image}).exitCode, 0);
  // host is the file given to put --text, stored what a plain get then finds on the disc, and back
  // what get --text makes of it. back need not equal host: the disc holds one CR for a line end
  // and not which form it had. In the second case the 8 bytes of host become 5 stored ones.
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
    // T is stored again in each round without --force, which works because it is not locked; the
    // host files raw and back are likewise written over.
    ProgramResult put = rig.run({"put", image, rig.path("in"), "T", "--text"});
    ASSERT_EQ(put.exitCode, 0) << put.err;
    ASSERT_EQ(rig.run({"get", image, "T", rig.path("raw")}).exitCode, 0);
    EXPECT_EQ(textOf(readFile(rig.path("raw"))), c.stored) << c.host;
    ASSERT_EQ(rig.run({"get", image, "T", rig.path("back"), "--text"}).exitCode, 0);
    EXPECT_EQ(textOf(readFile(rig.path("back"))), c.back) << c.host;
  }
  // What *SPOOL writes, LF CR, is one line end too; so are CR LF and a lone LF.
  writeFile(rig.path("spooled"), std::string("A\n\rB\n\r\n\rC\r\nD\nE"));
  // Put without --text, so the mixed line ends reach the disc as they are and only the get below
  // converts them.
  ASSERT_EQ(rig.run({"put", image, rig.path("spooled"), "S"}).exitCode, 0);
  ProgramResult got = rig.run({"get", image, "S", "-", "--text"});
  // Line ends are paired from left to right: the LF CR LF CR after B is two line ends and so gives
  // one blank line. Converting each CR and LF singly would give three.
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
  // A name without a directory means directory $, so IN finds $.IN. Without --text the CR LF is
  // still there.
  EXPECT_EQ(rig.run({"get", "Games", "IN", "-"}).out, "10 PRINT\r\n");
  ASSERT_EQ(rig.runWithInput(rig.path("in"), {"put", "Games", "-", "TX", "--text"}).exitCode, 0);
  EXPECT_EQ(rig.run({"get", "Games", "TX", "-"}).out, "10 PRINT\r");
  // --load alone sets the execution address too, hence 00001900 twice, and with neither option
  // both are 0. The text with CR LF is 8 + 2 = 10 bytes, 00000A; as --text stored it, with a lone
  // CR, it is 9.
  EXPECT_EQ(bootAndFiles(rig.run({"cat", "Games"}).out),
            "Boot option 0\n$.IN          00001900 00001900 00000A\n"
            "$.TX          00000000 00000000 000009\n");
  // Standard input has no name to store it under.
  ProgramResult nameless = rig.runWithInput(rig.path("in"), {"put", "Games", "-"});
  // Status 2 stands for arguments that cannot be used together or are missing; a command that
  // fails on what it finds gives 1.
  EXPECT_EQ(nameless.exitCode, 2);
  EXPECT_NE(nameless.err.find("ACORNNAME"), std::string::npos) << nameless.err;
}

// The names of the cat listing's files that are locked.
std::string lockedIn(const std::string& listing) {
  std::string locked;
  size_t at = 0;
  // Takes the lines that end in a newline; text after the last newline is not looked at.
  for (size_t end; (end = listing.find('\n', at)) != std::string::npos; at = end + 1) {
    const std::string line = listing.substr(at, end - at);
    // The listing pads names to 12 columns, so the lock mark is at index 12. The size test comes
    // first because shorter lines have no such index.
    if (line.size() > 12 && line[12] == 'L') locked += line.substr(0, line.find(' ')) + " ";
  }
  return locked;
}

// An image and a directory volume, each holding $.GAME, $.GAMB (locked), A.GX and $.OTHER.
struct WildRig : Rig {
  // Builds both places from nothing at each call, so the locks and deletions of one round do not
  // reach the next. It returns the names that commands take for them: a path for the image, a bare
  // name for the volume.
  std::vector<std::string> places() {
    const std::string image = path("w.ssd");
    for (const std::string& place : {image, std::string("Games")}) {
      std::filesystem::remove_all(place == image ? image : volumes + "/Games");
      // EXPECT and not ASSERT, because ASSERT returns without a value and so cannot be used in a
      // function that returns one.
      EXPECT_EQ(run({"new", place}).exitCode, 0);
      for (const char* name : {"$.GAME", "$.GAMB", "A.GX", "$.OTHER"}) {
        // Each file holds its own full name as data, so a test can tell which file it got; $.GAMB
        // is thus 6 bytes long.
        writeFile(path("f"), std::string(name));
        EXPECT_EQ(run({"put", place, path("f"), name}).exitCode, 0);
      }
      EXPECT_EQ(run({"access", place, "GAMB", "L"}).exitCode, 0);
    }
    return {image, "Games"};
  }
};

TEST(VolumeWildcards, ReachTheNamesTheBbcsWildcardsReach) {
  WildRig rig;
  // Letter case is ignored, # stands for one character and * for any number. A pattern without a
  // directory looks in $ alone, so "*" does not reach A.GX, while "*.G*" takes every directory.
  // "#.G#" leaves out $.GAME, which has three characters after the G. The names are expected in
  // order of directory, then name.
  struct Case {
    std::string pattern, reached;
  };
  // access names the files it reached.
  const Case cases[] = {
      {"G*", "$.GAMB, $.GAME"},         {"ga#e", "$.GAME"}, {"*", "$.GAMB, $.GAME, $.OTHER"},
      {"*.G*", "$.GAMB, $.GAME, A.GX"}, {"#.G#", "A.GX"},   {"$.*R", "$.OTHER"},
  };
  for (const Case& c : cases) {
    // places() runs again for each pattern, so the locks set by the pattern before are gone.
    for (const std::string& place : rig.places()) {
      ProgramResult locked = rig.run({"access", place, c.pattern, "L"});
      ASSERT_EQ(locked.exitCode, 0) << c.pattern << locked.err;
      EXPECT_EQ(locked.out, "Locked " + c.reached + " on " + place + "\n") << c.pattern;
    }
  }
  // Unlocking and a pattern that matches nothing.
  for (const std::string& place : rig.places()) {
    // Without L, access unlocks. $.GAMB was locked by the set-up, so an empty list shows that the
    // command did something.
    ASSERT_EQ(rig.run({"access", place, "*.*"}).exitCode, 0);
    EXPECT_EQ(lockedIn(rig.run({"cat", place}).out), "");
    ProgramResult none = rig.run({"access", place, "Z*", "L"});
    EXPECT_EQ(none.exitCode, 1);
    // The message gives the pattern as completed, with the default directory: Z* becomes $.Z*.
    EXPECT_EQ(none.err, "oxbel-volume: no file matches '$.Z*' on " + place + "\n");
  }
}

TEST(VolumeWildcards, GetDeleteAndExportTakeEveryFileMatched) {
  WildRig rig;
  // places() is called once here, so the steps of the body work on the same files, and the
  // deletions have to come last.
  for (const std::string& place : rig.places()) {
    // get into a folder, made when missing, each file under its host name, with --inf.
    const std::string out = rig.path("out");
    // The folder still holds the files of the round before; left there, they would hide a file
    // that this get failed to write.
    std::filesystem::remove_all(out);
    ProgramResult got = rig.run({"get", place, "*.G*", out, "--inf"});
    ASSERT_EQ(got.exitCode, 0) << got.err;
    EXPECT_EQ(got.out, "Got 3 files of " + place + " into '" + out + "'\n");
    const std::map<std::string, Bytes> tree = treeOf(out);
    // Three files match, $.GAME, $.GAMB and A.GX, and each has a sidecar: 3 * 2 = 6.
    EXPECT_EQ(tree.size(), 6u);
    EXPECT_EQ(textOf(tree.at("A.GX")), "A.GX");
    EXPECT_EQ(textOf(tree.at("$.GAMB.inf")), "$.GAMB 00000000 00000000 00000006 Locked\n");
    // Several files cannot share standard output, so a pattern that matches three is refused as
    // wrong usage.
    EXPECT_EQ(rig.run({"get", place, "*", "-"}).exitCode, 2);
    // export takes a pattern too.
    const std::string ex = rig.path("ex");
    std::filesystem::remove_all(ex);
    ASSERT_EQ(rig.run({"export", place, ex, "$.O*"}).exitCode, 0);
    EXPECT_EQ(treeOf(ex).size(), 3u);  // $.OTHER, its sidecar and .opt4
    // delete: nothing while a match is locked; every match with --force.
    ProgramResult refused = rig.run({"delete", place, "G*"});
    EXPECT_EQ(refused.exitCode, 1);
    EXPECT_EQ(refused.err, "oxbel-volume: $.GAMB on " + place +
                               " is locked; give --force to delete it; nothing deleted\n");
    // Both names in the answer show that the refused call before had deleted nothing, not even
    // $.GAME, which was not locked.
    ProgramResult deleted = rig.run({"delete", place, "G*", "--force"});
    EXPECT_EQ(deleted.out, "Deleted $.GAMB, $.GAME on " + place + "\n") << deleted.err;
    EXPECT_EQ(bootAndFiles(rig.run({"cat", place}).out).find("$.GAM"), std::string::npos);
  }
}

TEST(VolumeCopy, CopiesBetweenAnyTwoPlacesKeepingAddressesAndLock) {
  Rig rig;
  const std::string ssd = rig.path("a.ssd"), dsd = rig.path("b.dsd");
  for (const std::string& place : {ssd, dsd, std::string("Vol")})
    ASSERT_EQ(rig.run({"new", place}).exitCode, 0);
  writeFile(rig.path("f"), std::string("ELITE DATA"));
  // The listing below shows the load address FF1900 as FFFF1900, while the execution address 8023
  // keeps its zeros as 00008023.
  ASSERT_EQ(rig.run({"put", ssd, rig.path("f"), "$.ELITE", "--load", "FF1900", "--exec", "8023",
                     "--locked"})
                .exitCode,
            0);
  ASSERT_EQ(rig.run({"put", ssd, rig.path("f"), "B.DATA"}).exitCode, 0);
  const std::string elite = "$.ELITE     L FFFF1900 00008023 00000A";
  const std::string data = "B.DATA        00000000 00000000 00000A";
  // The cases run in order on the same three places and build on each other: the second copies the
  // ELITE that the first brought to the .dsd, and the fifth takes the B.DATA that went through Vol
  // to Vol:2. listed is therefore all that target holds by then, not just the file copied.
  struct Case {
    std::vector<std::string> args;
    std::string target, listed;
  };
  // Image to image, side to side, image to volume, drive to drive, volume to image.
  const Case cases[] = {
      {{ssd, "ELITE", dsd}, dsd + ":0", elite},
      {{dsd, "ELITE", dsd + ":2", "$.E2"}, dsd + ":2", "$.E2        L FFFF1900 00008023 00000A"},
      {{ssd, "*.*", "Vol"}, "Vol", elite + "\n" + data},
      {{"Vol", "b.*", "Vol:2"}, "Vol:2", data},
      {{"Vol:2", "B.DATA", ssd, "$.COPY"},
       ssd,
       "$.COPY        00000000 00000000 00000A\n" + elite + "\n" + data},
  };
  for (const Case& c : cases) {
    std::vector<std::string> args = {"copy"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    ProgramResult copied = rig.run(args);
    ASSERT_EQ(copied.exitCode, 0) << c.target << ": " << copied.err;
    std::string listed = bootAndFiles(rig.run({"cat", c.target}).out);
    // An image's listing ends each line with the start sector.
    std::string lines;
    // The search starts after the first newline, which skips the boot option line. Each line is
    // cut to 38 columns: 12 of name, the lock mark and a space, two addresses of 8 with a space
    // after each, and 6 of length. That makes image and volume listings comparable.
    for (size_t at = listed.find('\n') + 1, end; (end = listed.find('\n', at)) != std::string::npos;
         at = end + 1)
      lines += (lines.empty() ? "" : "\n") + listed.substr(at, std::min<size_t>(end - at, 38));
    EXPECT_EQ(lines, c.listed) << c.target;
  }
  // These bytes went from image to volume, to its drive 2 and back to the image under a new name.
  EXPECT_EQ(rig.run({"get", ssd, "COPY", "-"}).out, "ELITE DATA");
}

TEST(VolumeCopy, CopiesAllOrNothing) {
  Rig rig;
  const std::string from = rig.path("from.ssd"), small = rig.path("small.ssd");
  ASSERT_EQ(rig.run({"new", from}).exitCode, 0);
  ASSERT_EQ(rig.run({"new", small, "--tracks", "40"}).exitCode, 0);
  // Two files of 240 sectors each: a 40-track side of 398 free holds one.
  writeFile(rig.path("big"), std::string(240 * 256, 'x'));
  for (const char* name : {"BIG1", "BIG2"})
    ASSERT_EQ(rig.run({"put", from, rig.path("big"), name}).exitCode, 0);
  writeFile(rig.path("f"), std::string("old"));
  ASSERT_EQ(rig.run({"put", small, rig.path("f"), "OLD", "--locked"}).exitCode, 0);
  // The whole image is kept, catalogue included, so a refusal that had changed a single byte would
  // show.
  const std::string before = textOf(readFile(small));
  struct Case {
    std::vector<std::string> args;
    int status;
    std::string error;
  };
  // In the first case BIG1 alone would fit, so the unchanged image shows that space is reckoned
  // for all matches before anything is written. In the fourth a pattern is given together with a
  // new name, which is wrong usage and gives 2; the others give 1.
  const Case cases[] = {
      {{from, "BIG*", small}, 1, "Disc full"},
      {{from, "BIG1", small, "OLD"}, 1, "is locked; give --force to replace it"},
      {{small, "OLD", small}, 1, "onto itself"},
      {{from, "BIG*", small, "NEW"}, 2, "give no NAME"},
      {{from, "NONE", small}, 1, "not found"},
  };
  for (const Case& c : cases) {
    std::vector<std::string> args = {"copy"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    ProgramResult refused = rig.run(args);
    EXPECT_EQ(refused.exitCode, c.status) << c.error;
    EXPECT_NE(refused.err.find(c.error), std::string::npos) << refused.err;
    EXPECT_EQ(textOf(readFile(small)), before) << c.error;
  }
  // This comes last because it changes the small image. The locked OLD is replaced, which the
  // second case was refused without --force.
  ProgramResult forced = rig.run({"copy", from, "BIG1", small, "OLD", "--force"});
  EXPECT_EQ(forced.out, "Copied $.BIG1 as $.OLD of " + from + " to " + small + "\n") << forced.err;
}

// A .dsd with a file, a title and a boot option on each side.
std::string twoSides(Rig& rig) {
  const std::string dsd = rig.path("two.dsd");
  EXPECT_EQ(rig.run({"new", dsd}).exitCode, 0);
  // The two sides of a .dsd are addressed as drives 0 and 2. Data, file name, title and boot
  // option differ between them, so a mix-up of sides cannot go unseen.
  for (const char* side : {"0", "2"}) {
    const std::string place = dsd + ":" + side;
    writeFile(rig.path("f"), std::string("side ") + side);
    EXPECT_EQ(rig.run({"put", place, rig.path("f"), std::string("$.S") + side}).exitCode, 0);
    EXPECT_EQ(rig.run({"title", place, std::string("SIDE ") + side}).exitCode, 0);
    EXPECT_EQ(rig.run({"boot", place, side[0] == '0' ? "3" : "1"}).exitCode, 0);
  }
  return dsd;
}

TEST(VolumeExport, ExportsBothSidesAsImportTakesThemBack) {
  Rig rig;
  const std::string dsd = twoSides(rig), out = rig.path("out");
  ProgramResult exported = rig.run({"export", dsd, out});
  ASSERT_EQ(exported.exitCode, 0) << exported.err;
  EXPECT_EQ(exported.out, "Exported 1 file of " + dsd + ":0 to '" + out +
                              "/0', title 'SIDE 0', boot option 3 (Exec)\n"
                              "Exported 1 file of " +
                              dsd + ":2 to '" + out +
                              "/2', title 'SIDE 2', boot option 1 (Load)\n");
  std::map<std::string, Bytes> tree = treeOf(out);
  // Each side goes into a folder named after its drive, with the title and the boot option as
  // small text files beside the data and the sidecars.
  const std::map<std::string, std::string> expected = {
      {"0/$.S0", "side 0"}, {"0/$.S0.inf", "$.S0 00000000 00000000 00000006\n"},
      {"0/.opt4", "3\n"},   {"0/.title", "SIDE 0\n"},
      {"2/$.S2", "side 2"}, {"2/$.S2.inf", "$.S2 00000000 00000000 00000006\n"},
      {"2/.opt4", "1\n"},   {"2/.title", "SIDE 2\n"},
  };
  // The count has to be compared before the loop below, because tree[name] adds an empty entry for
  // a name that is missing.
  EXPECT_EQ(tree.size(), expected.size());
  for (const auto& [name, text] : expected) EXPECT_EQ(textOf(tree[name]), text) << name;
  // Imported into a new image, the sides are those exported: files, titles, boot options.
  const std::string back = rig.path("back.dsd");
  ProgramResult imported = rig.run({"import", out, back});
  ASSERT_EQ(imported.exitCode, 0) << imported.err;
  const std::string listing = rig.run({"cat", dsd}).out;
  std::string again = rig.run({"cat", back}).out;
  // Puts the first image's path in place of the second's, so the listings can be compared. Each
  // search starts at the beginning again; it ends because the path put in does not contain the one
  // replaced.
  for (size_t at; (at = again.find(back)) != std::string::npos;)
    again.replace(at, back.size(), dsd);
  // The cycle numbers count the changes, which differ.
  auto withoutCycles = [](std::string text) {
    // ", cycle " is 8 characters and the number after it 2, hence 10. The position stays where it
    // is, since the text behind moves up to it.
    for (size_t at = 0; (at = text.find(", cycle ", at)) != std::string::npos;) text.erase(at, 10);
    return text;
  };
  EXPECT_EQ(withoutCycles(again), withoutCycles(listing));
  // One side alone, into the folder itself.
  const std::string one = rig.path("one");
  ProgramResult side = rig.run({"export", dsd + ":2", one});
  EXPECT_EQ(side.out, "Exported 1 file of " + dsd + ":2 to '" + one +
                          "', title 'SIDE 2', boot option 1 (Load)\n");
  // $.S2, its sidecar, .opt4 and .title.
  EXPECT_EQ(treeOf(one).size(), 4u);
}

TEST(VolumeDiff, ShowsWhereTwoPlacesDifferSideBySide) {
  Rig rig;
  const std::string dsd = twoSides(rig), other = rig.path("other.dsd");
  // more starts with the Acorn name, followed by the options for put.
  auto put = [&](const std::string& place, const std::string& data, std::vector<std::string> more) {
    writeFile(rig.path("f"), data);
    std::vector<std::string> args = {"put", place, rig.path("f")};
    args.insert(args.end(), more.begin(), more.end());
    EXPECT_EQ(rig.run(args).exitCode, 0);
  };
  const std::string s0 = "$.S0          00000000 00000000 000006";
  // change is applied to a fresh copy of the first image, and lines is what diff must then print
  // below its header. Empty lines mean that the places are the same, with no header and status 0.
  struct Case {
    const char* what;
    std::function<void()> change;
    std::string lines;
  };
  const Case cases[] = {
      {"the same", [] {}, ""},
      {"a title",
       [&] {
         rig.run({"title", other + ":2", "NEW"});
       },
       "title 'SIDE 2'                         | title 'NEW'\n"},
      {"a boot option",
       [&] {
         rig.run({"boot", other, "0"});
       },
       "boot option 3 (Exec)                   | boot option 0 (off)\n"},
      {"a byte",
       [&] {
         // "side 0" and "side 9" differ in the last byte alone: offset 5, 1 of 6. The two
         // catalogue lines are equal, so diff must have compared the data.
         put(other, "side 9", {"$.S0", "--force"});
       },
       s0 + " | " + s0 + "\n  bytes differ from &0005: 1 of 6\n"},
      {"a lock",
       [&] {
         rig.run({"access", other, "S0", "L"});
       },
       s0 + " | $.S0        L 00000000 00000000 000006\n"},
      {"an address and a length",
       [&] {
         // The seven bytes begin with the six of the original, so the first difference is at
         // offset 6, where the shorter file ends. As no --exec is given, both addresses become
         // E00.
         put(other, "side 0!", {"$.S0", "--load", "E00"});
       },
       s0 + " | $.S0          00000E00 00000E00 000007\n  bytes differ from &0006, where the "
            "shorter ends\n"},
      {"a file more and one less",
       [&] {
         put(other, "new", {"A.NEW"});
         rig.run({"delete", other, "S0"});
       },
       s0 + " | -\n-                                      | A.NEW         00000000 00000000 "
            "000003\n"},
  };
  for (const Case& c : cases) {
    // Overwriting the copy undoes the change made by the case before.
    std::filesystem::copy_file(dsd, other, std::filesystem::copy_options::overwrite_existing);
    c.change();
    ProgramResult diff = rig.run({"diff", dsd, other});
    EXPECT_EQ(diff.exitCode, c.lines.empty() ? 0 : 1) << c.what << diff.err;
    // The title is the one change made on side 2, and the header names the side that differs.
    const bool second = c.lines.starts_with("title");
    const std::string header = dsd + (second ? ":2" : ":0");
    std::string expected;
    if (!c.lines.empty()) {
      expected = header;
      // The left column is 38 wide, like a catalogue line; a longer path is cut to that width.
      expected.resize(38, ' ');
      expected += " | " + other + (second ? ":2" : ":0") + "\n" + c.lines;
    }
    EXPECT_EQ(diff.out, expected) << c.what;
  }
  // Images, drives and volumes alike: the image and the volume unpacked from it are the same;
  // two sides of one image differ in every file.
  ASSERT_EQ(rig.run({"unpack", dsd, "Unpacked"}).exitCode, 0);
  ProgramResult same = rig.run({"diff", "Unpacked", dsd});
  EXPECT_EQ(same.exitCode, 0) << same.out << same.err;
  EXPECT_EQ(same.out, "");
  // $.S0 is on one side and $.S2 on the other, so neither file has a counterpart, and titles and
  // boot options differ too.
  ProgramResult sides = rig.run({"diff", "Unpacked:0", dsd + ":2"});
  EXPECT_EQ(sides.exitCode, 1);
  EXPECT_NE(sides.out.find("$.S2"), std::string::npos) << sides.out;
  EXPECT_NE(sides.out.find("boot option 1 (Load)"), std::string::npos) << sides.out;
}

}  // namespace
}  // namespace oxbel::test
