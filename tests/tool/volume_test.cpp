// The volume tool's commands on real folders: making volumes, storing and fetching files,
// export then import in both sidecar styles, what import does with clashes, failures, links and
// files it replaces, what is refused without --force, and how names from outside are printed.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <sstream>

#include "dfs/DfsCatalogue.h"
#include "tests/tool/VolumeRig.h"

namespace oxbel::test {
namespace {

namespace fs = std::filesystem;

// A temporary folder with a volumes folder inside it, and the tool run against that. The order of
// the members matters: volumes is built from dir.path(), so dir must be declared, and so
// constructed, first.
struct ToolRig {
  TempDir dir;
  std::string volumes = dir.path() + "/volumes";
  ProgramResult run(std::vector<std::string> args) { return volumeTool(volumes, std::move(args)); }
  std::string path(const std::string& name) const { return dir.path() + "/" + name; }
  // Gives the boot option and file lines of a listing. A failed cat is recorded as a test failure
  // but does not stop the caller, which then compares whatever was printed.
  std::string cat(const std::string& place) {
    ProgramResult result = run({"cat", place});
    EXPECT_EQ(result.exitCode, 0) << result.err;
    return bootAndFiles(result.out);
  }
};

TEST(VolumeTool, NewPutGetAndCatUseTheServersVolumes) {
  ToolRig rig;
  // The digits name the drives to make, one folder for each.
  ASSERT_EQ(rig.run({"new", "Games", "0237"}).exitCode, 0);
  EXPECT_EQ(readFile(rig.volumes + "/Games/FnTrans"), Bytes{1});
  // One byte per drive, eight in all, whichever drives were made.
  EXPECT_EQ(readFile(rig.volumes + "/Games/BootOpt"), Bytes(8, 0));
  for (const char* d : {"0", "2", "3", "7"})
    EXPECT_TRUE(fs::is_directory(rig.volumes + "/Games/" + d));
  // Making a volume that exists is an error, and the next check shows that a difference in case
  // does not make a new name.
  EXPECT_EQ(rig.run({"new", "Games"}).exitCode, 1);
  EXPECT_EQ(rig.run({"new", "GAMES"}).err, "oxbel-volume: volume 'GAMES' exists as 'Games'\n");
  EXPECT_EQ(rig.run({"new", "Half", "01"}).exitCode, 1);

  writeFile(rig.path("ELITE"), std::string("data"));
  // The place is found whatever its case. With no Acorn name given, the host file's own name is
  // used, in directory $. With no --exec, the execution address copies the load address, so FF1900
  // shows twice in the listing below.
  ASSERT_EQ(rig.run({"put", "games:3", rig.path("ELITE"), "--load", "FF1900", "--locked"}).exitCode,
            0);
  writeFile(rig.path("x"), std::string("longer data"));
  // The reverse does not hold: --exec alone leaves the load address at 0.
  ASSERT_EQ(rig.run({"put", "Games", rig.path("x"), "G.LONGNAME9", "--exec", "8023"}).exitCode, 0);
  // Stored through the server's own translation and sidecars.
  EXPECT_TRUE(fs::exists(rig.volumes + "/Games/3/_doELITE.lea"));
  EXPECT_EQ(rig.cat("Games:3"), "Boot option 0\n$.ELITE     L 00FF1900 00FF1900 000004\n");
  EXPECT_EQ(rig.cat("Games"), "Boot option 0\nG.LONGNAME9   00000000 00008023 00000B\n");

  // The file is asked for in lower case, but the sidecar carries the name as stored. Its length
  // has eight digits where the listing has six; both say 0B, the 11 bytes of "longer data".
  ProgramResult got = rig.run({"get", "Games", "g.longname9", rig.path("out"), "--inf"});
  ASSERT_EQ(got.exitCode, 0) << got.err;
  EXPECT_EQ(readFile(rig.path("out")), bytesOf("longer data"));
  EXPECT_EQ(readFile(rig.path("out.inf")), bytesOf("G.LONGNAME9 00000000 00008023 0000000B\n"));

  // Errors: one line naming the thing; usage errors print the usage.
  ProgramResult missing = rig.run({"get", "Games", "NOPE", rig.path("out")});
  EXPECT_EQ(missing.exitCode, 1);
  EXPECT_EQ(missing.err, "oxbel-volume: file '$.NOPE' not found on Games\n");
  ProgramResult noVolume = rig.run({"cat", "Nothing"});
  EXPECT_EQ(noVolume.exitCode, 1);
  EXPECT_EQ(std::count(noVolume.err.begin(), noVolume.err.end(), '\n'), 1);
  EXPECT_NE(noVolume.err.find("'Nothing'"), std::string::npos);
  writeFile(rig.path("bad name"), std::string("x"));
  // The host file's name becomes the Acorn name here too, and a space in it is refused. Exit
  // status 1 marks a request that failed; 2, used below, marks one that was badly written.
  ProgramResult badName = rig.run({"put", "Games", rig.path("bad name")});
  EXPECT_EQ(badName.exitCode, 1);
  EXPECT_NE(badName.err.find("holds a space"), std::string::npos);
  // A usage error: its line, the command's own forms (or the commands, when there is none),
  // and the way to the whole help, which it does not print.
  struct Usage {
    std::vector<std::string> args;
    std::string form;
  };
  // The first two have no known command, so the list of commands is shown. The last has an unknown
  // option before the command, yet the command is still recognised and its own form shown.
  const Usage usages[] = {
      {{}, "commands: new cat put"},
      {{"fly"}, "commands: new cat put"},
      {{"cat"}, "usage: oxbel-volume cat PLACE [--json]\n       oxbel-volume cat MMB"},
      {{"cat", "Games", "--locked"}, "usage: oxbel-volume cat PLACE"},
      {{"cat", "Games:9"}, "usage: oxbel-volume cat PLACE"},
      {{"pack", "Games", "x.img"}, "usage: oxbel-volume pack VOLUME IMAGE"},
      {{"put", "Games", "x", "--load", "XYZ"}, "usage: oxbel-volume put PLACE HOSTFILE"},
      {{"--bogus", "get", "Games"}, "usage: oxbel-volume get PLACE ACORNNAME"},
  };
  for (const Usage& u : usages) {
    ProgramResult usage = rig.run(u.args);
    EXPECT_EQ(usage.exitCode, 2);
    EXPECT_NE(usage.err.find(u.form), std::string::npos) << usage.err;
    EXPECT_NE(usage.err.find("oxbel-volume --help"), std::string::npos) << usage.err;
    // These two texts stand for the rest of the full help, which must stay out of a usage error.
    EXPECT_EQ(usage.err.find("Exit status"), std::string::npos) << usage.err;
    EXPECT_EQ(usage.err.find("  delete "), std::string::npos) << usage.err;
  }
}

TEST(VolumeTool, ReadsItsPathsFromTheServersConfiguration) {
  ToolRig rig;
  writeFile(rig.path("oxbel.cnf"), std::string("VolumePath vols\nQuickyPath quick\n"));
  // Run in a child because the configuration is found through the current directory, and changing
  // that here would carry over into later tests.
  ProgramResult made = runInChild([&] {
    fs::current_path(rig.dir.path());
    // Hands the command's result to the parent as the child's exit status, and keeps the child
    // from going on with the test.
    std::exit(oxbel::volume::run({"new", "_"}));
  });
  EXPECT_EQ(made.exitCode, 0) << made.err;
  // The volume named "_" goes under QuickyPath, not VolumePath.
  EXPECT_TRUE(fs::exists(rig.path("quick/_/BootOpt")));
  // The folder above holds an oxbel.cnf, but the tool looks in the current directory and does not
  // search upwards.
  ProgramResult none = runInChild([&] {
    fs::current_path(rig.path("quick"));
    std::exit(oxbel::volume::run({"cat", "_"}));
  });
  EXPECT_EQ(none.exitCode, 1);
  EXPECT_NE(none.err.find("oxbel.cnf"), std::string::npos);
  // A configuration the server's reader refuses is the tool's own one-line error.
  writeFile(rig.path("oxbel.cnf"), std::string("LinkPort 999\n"));
  ProgramResult bad = runInChild([&] {
    fs::current_path(rig.dir.path());
    std::exit(oxbel::volume::run({"cat", "_"}));
  });
  EXPECT_EQ(bad.exitCode, 1);
  // rfind with position 0 can match at the very start and nowhere else, so this tests a prefix.
  EXPECT_EQ(bad.err.rfind("oxbel-volume: ", 0), 0u) << bad.err;
}

TEST(VolumeTool, ExportThenImportGivesBackEveryFileInBothStyles) {
  for (const char* style : {"standard", "tubehost"}) {
    SCOPED_TRACE(style);
    ToolRig rig;
    ASSERT_EQ(rig.run({"new", "Src"}).exitCode, 0);
    struct File {
      const char* name;
      std::vector<std::string> options;
      size_t length;
    };
    // Chosen for their edges: a '/' that a host file name cannot hold, load and exec addresses of
    // different widths, a length of 0, and 70000 bytes, more than 16 bits can count.
    const File files[] = {
        {"$.!BOOT", {"--load", "0"}, 20},
        {"$.A/B", {"--load", "FFFF1900", "--exec", "FFFF8023", "--locked"}, 300},
        {"W.HIGH", {"--load", "FF1234", "--exec", "12345678"}, 1},
        {"$.EMPTY", {"--load", "FE0000", "--exec", "FFFF0000"}, 0},
        {"$.LONGER_NAME", {"--load", "1900"}, 70000},
    };
    for (const File& f : files) {
      Bytes data(f.length);
      // The start value depends on the length, so files differ from each other and a swap would
      // show. For 300 bytes the data begins 44, 51, 58, since 300 wraps to 44 in a byte.
      for (size_t i = 0; i < f.length; ++i) data[i] = static_cast<uint8_t>(i * 7 + f.length);
      writeFile(rig.path("data"), data);
      std::vector<std::string> args = {"put", "Src", rig.path("data"), f.name};
      args.insert(args.end(), f.options.begin(), f.options.end());
      ASSERT_EQ(rig.run(args).exitCode, 0);
    }
    // The first byte belongs to drive 0, the drive exported below.
    writeFile(rig.volumes + "/Src/BootOpt", Bytes{2, 0, 0, 0, 0, 0, 0, 0});
    ProgramResult exported = rig.run({"export", "Src", rig.path("out"), "--style", style});
    ASSERT_EQ(exported.exitCode, 0) << exported.err;
    // The '/' of $.A/B is written as '#' and its hex code, 2F.
    EXPECT_TRUE(fs::exists(rig.path("out/$.A#2FB")));
    EXPECT_EQ(readFile(rig.path("out/.opt4")), bytesOf("2\n"));
    ProgramResult imported = rig.run({"import", rig.path("out"), "Dst"});
    ASSERT_EQ(imported.exitCode, 0) << imported.err;
    // A folder the tool itself exported must import without a single note.
    EXPECT_EQ(imported.out.find("note"), std::string::npos) << imported.out;
    EXPECT_EQ(rig.cat("Dst"), rig.cat("Src"));
    EXPECT_EQ(rig.cat("Dst").substr(0, 14), "Boot option 2\n");
    // The listing does not show contents, so the stored files are compared as well, sidecars
    // included.
    EXPECT_EQ(treeOf(rig.volumes + "/Dst/0"), treeOf(rig.volumes + "/Src/0"));
  }
}

TEST(VolumeTool, ImportTakesTheBootOptionAndNotesWhatItPassesOver) {
  ToolRig rig;
  const std::string in = rig.path("in");
  fs::create_directories(in);
  writeFile(in + "/_21BOOT", std::string("*RUN X\r"));
  // The name in the sidecar decides, not the host file's. This also shows that an upper-case
  // extension is accepted, and that OPT4 sets the volume's boot option. The length 7 matches the
  // data, so it draws no note.
  writeFile(in + "/_21BOOT.INF", std::string("$.!BOOT 0 0 7 OPT4=3\r\n"));
  writeFile(in + "/SHORT", std::string("12345"));
  // Gives the length 3 for five bytes of data. The file is still taken, with its real length,
  // 000005 in the listing below; the sidecar's length and CRC lead to notes. The name has no
  // directory and lands in $.
  writeFile(in + "/SHORT.inf", std::string("SHORT 1900 8023 3 CRC=0000"));
  writeFile(in + "/EMPTYINF", std::string("x"));
  // An empty sidecar counts as none, so EMPTYINF is passed over.
  writeFile(in + "/EMPTYINF.inf", std::string(""));
  writeFile(in + "/GONE.inf", std::string("$.GONE 0 0"));
  writeFile(in + "/SPACED", std::string("x"));
  // %20 is decoded before the name is checked, so the space it stands for is what gets refused.
  writeFile(in + "/SPACED.inf", std::string("\"$.A%20B\" 0 0"));
  // Exit status 0 although several files are passed over: notes do not make an import fail. The
  // volume and its drive 2 are created on the way.
  ProgramResult result = rig.run({"import", in, "New:2"});
  ASSERT_EQ(result.exitCode, 0) << result.err;
  for (const char* noted :
       {"SHORT.inf' gives the length 3", "SHORT.inf' gives a CRC", "/EMPTYINF' has no sidecar",
        "GONE.inf' has no data file beside it", "'$.A B' holds a space"})
    EXPECT_NE(result.out.find(noted), std::string::npos) << noted << "\n" << result.out;
  EXPECT_EQ(rig.cat("New:2"),
            "Boot option 3\n$.!BOOT       00000000 00000000 000007\n"
            "$.SHORT       00001900 00008023 000005\n");

  // A .opt4 file wins over the sidecar, with a note.
  writeFile(in + "/.opt4", std::string("1"));
  // The sidecar still says OPT4=3, so the result 1 can have come from .opt4 alone. No line end is
  // needed after the digit.
  result = rig.run({"import", in, "New"});
  EXPECT_NE(result.out.find(".opt4 wins"), std::string::npos) << result.out;
  EXPECT_EQ(rig.cat("New").substr(0, 14), "Boot option 1\n");
}

TEST(VolumeTool, ImportRefusesClashingNamesAndReportsAFailedWriteLeavingTheRestWhole) {
  ToolRig rig;
  const std::string in = rig.path("in");
  fs::create_directories(in);
  // Each file holds its own name, one byte, which gives the length 000001 below.
  for (const char* name : {"a", "b", "c", "d"}) writeFile(in + "/" + name, std::string(name));
  // $.TWIN and $.twin are one name to the tool, which ignores case. Neither is taken, as there is
  // no telling which was meant.
  writeFile(in + "/a.inf", std::string("$.TWIN 1 1"));
  writeFile(in + "/b.inf", std::string("$.twin 2 2"));
  writeFile(in + "/c.inf", std::string("$.C 3 3"));
  writeFile(in + "/d.inf", std::string("$.D 4 4"));
  ASSERT_EQ(rig.run({"new", "V"}).exitCode, 0);
  // The host file that $.C would replace is a directory holding a file: its write fails.
  fs::create_directories(rig.volumes + "/V/0/_doC/inside");
  ProgramResult result = rig.run({"import", in, "V"});
  // One failure makes the exit status 1 even though $.D was stored; the files that can be written
  // still are.
  EXPECT_EQ(result.exitCode, 1);
  EXPECT_NE(result.err.find("'" + in + "/a.inf' and '" + in + "/b.inf'"), std::string::npos)
      << result.err;
  EXPECT_NE(result.err.find("not imported: $.C"), std::string::npos) << result.err;
  EXPECT_EQ(rig.cat("V"), "Boot option 0\n$.D           00000004 00000004 000001\n");
  // Nothing half-written: no temporary, no sidecar without its file.
  for (const auto& item : fs::directory_iterator(rig.volumes + "/V/0")) {
    const std::string name = item.path().filename().string();
    EXPECT_TRUE(name == "_doC" || name == "_doD" || name == "_doD.lea") << name;
  }
}

TEST(VolumeTool, NewRefusesTheNameOfAnImageVolume) {
  ToolRig rig;
  // Two sectors of 256 bytes, the size of one DFS catalogue.
  writeFile(rig.volumes + "/Disc.ssd", Bytes(512, 0));
  writeFile(rig.volumes + "/Two.DSD", Bytes(512, 0));
  // Compared without the extension and without regard to case: "TWO" must meet Two.DSD.
  for (const char* name : {"Disc", "disc", "TWO"}) {
    SCOPED_TRACE(name);
    ProgramResult result = rig.run({"new", name});
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_NE(result.err.find("exists as the image"), std::string::npos) << result.err;
    EXPECT_EQ(std::count(result.err.begin(), result.err.end(), '\n'), 1) << result.err;
    EXPECT_FALSE(fs::exists(rig.volumes + "/" + name));
  }
  // Sharing the first letters of an image's name is no clash.
  EXPECT_EQ(rig.run({"new", "Disc2"}).exitCode, 0);
}

TEST(VolumeTool, PutAndImportReplaceALockedFileOnlyWhenForcedAndImportNotesWhatItReplaces) {
  ToolRig rig;
  ASSERT_EQ(rig.run({"new", "V"}).exitCode, 0);
  writeFile(rig.path("old"), std::string("old"));
  writeFile(rig.path("new"), std::string("newer"));
  ASSERT_EQ(rig.run({"put", "V", rig.path("old"), "$.L", "--locked"}).exitCode, 0);
  const std::string lockedOld = "Boot option 0\n$.L         L 00000000 00000000 000003\n";
  // The lower-case name finds the locked $.L, and the message gives the stored spelling.
  ProgramResult refused = rig.run({"put", "V", rig.path("new"), "$.l"});
  EXPECT_EQ(refused.exitCode, 1);
  EXPECT_NE(refused.err.find("'$.L' on V is locked"), std::string::npos) << refused.err;
  EXPECT_EQ(rig.cat("V"), lockedOld);
  // The forced put replaces the attributes too: --locked is not given this time, so the L is gone
  // from the listing.
  ASSERT_EQ(rig.run({"put", "V", rig.path("new"), "$.L", "--force"}).exitCode, 0);
  EXPECT_EQ(rig.cat("V"), "Boot option 0\n$.L           00000000 00000000 000005\n");

  // Three folders imported in turn, each with its own $.!BOOT; the volume's $.LOCK is locked.
  ASSERT_EQ(rig.run({"put", "V", rig.path("old"), "$.LOCK", "--locked"}).exitCode, 0);
  // Both folders bring a $.!BOOT whose content is the folder's name, so the stored byte tells
  // which import wrote it last.
  for (const char* folder : {"a", "b"}) {
    writeFile(rig.path(folder) + "/BOOT", std::string(folder));
    writeFile(rig.path(folder) + "/BOOT.inf", std::string("$.!BOOT 0 0"));
  }
  writeFile(rig.path("b/LOCK"), std::string("from b"));
  writeFile(rig.path("b/LOCK.inf"), std::string("$.LOCK 0 0"));
  ProgramResult first = rig.run({"import", rig.path("a"), "V"});
  EXPECT_EQ(first.exitCode, 0) << first.err;
  // The volume has no $.!BOOT yet, so there is nothing to note as replaced.
  EXPECT_EQ(first.out.find("replaced"), std::string::npos) << first.out;
  // A locked file in the way stops the whole import before anything is written.
  ProgramResult second = rig.run({"import", rig.path("b"), "V"});
  EXPECT_EQ(second.exitCode, 1);
  EXPECT_NE(second.err.find("'$.LOCK' is locked; give --force"), std::string::npos) << second.err;
  EXPECT_NE(second.err.find("nothing imported into V: 1 file of 2 cannot be taken"),
            std::string::npos)
      << second.err;
  EXPECT_EQ(readFile(rig.volumes + "/V/0/_doLOCK"), bytesOf("old"));
  // $.!BOOT is not locked and could have been replaced, yet it still holds "a": the locks are
  // checked for the whole folder before the first write.
  EXPECT_EQ(readFile(rig.volumes + "/V/0/_do_xmBOOT"), bytesOf("a"));
  ProgramResult forced = rig.run({"import", rig.path("b"), "V", "--force"});
  EXPECT_EQ(forced.exitCode, 0) << forced.err;
  EXPECT_NE(forced.out.find("note: '$.!BOOT' on V replaced by '" + rig.path("b/BOOT") + "'"),
            std::string::npos)
      << forced.out;
  EXPECT_NE(forced.out.find("note: '$.LOCK' on V replaced"), std::string::npos) << forced.out;
  EXPECT_EQ(readFile(rig.volumes + "/V/0/_doLOCK"), bytesOf("from b"));
}

TEST(VolumeTool, ImportTakesOnlyLinksThatStayInsideTheFolder) {
  ToolRig rig;
  // Two levels deep, so that the links below can climb out of the folder and still end inside the
  // temporary directory.
  const std::string in = rig.path("arcs/in");
  writeFile(rig.path("private.txt"), std::string("PRIVATE"));
  writeFile(rig.path("stolen.inf"), std::string("$.STOLEN 0 0"));
  writeFile(rig.path("opt"), std::string("3"));
  // Becomes the sidecar of the folder itself through the link arcs/in.inf. If it were followed,
  // the boot option would be 2.
  writeFile(rig.path("folder.inf"), std::string("X 0 0 OPT4=2"));
  writeFile(in + "/REAL", std::string("real"));
  writeFile(in + "/REAL.inf", std::string("$.REAL 1 1"));
  // Files in subfolders are not imported for themselves; this one arrives through the link INNER.
  writeFile(in + "/sub/DEEP", std::string("deep"));
  const std::pair<const char*, std::string> links[] = {
      {"GAME", rig.path("private.txt")},  // out of the folder, with a sidecar of its own
      {"ALIAS", "REAL"},                  // inside: taken
      {"INNER", "sub/DEEP"},              // inside: taken
      {"BACK", "../in/REAL"},             // inside, by way of the parent: taken
      {"SIDE.inf", "../../stolen.inf"},   // a sidecar out of the folder
      {".opt4", rig.path("opt")},
      {"DANGLE", "nowhere"},
  };
  // A relative target is resolved from the folder holding the link, so "../in/REAL" goes up to
  // arcs and back into in. What counts is where a link ends, not how its path is written.
  for (const auto& [name, target] : links) fs::create_symlink(target, in + "/" + name);
  fs::create_symlink(rig.path("folder.inf"), rig.path("arcs/in.inf"));
  writeFile(in + "/GAME.inf", std::string("$.GAME 0 0"));
  writeFile(in + "/ALIAS.inf", std::string("$.ALIAS 2 2"));
  writeFile(in + "/INNER.inf", std::string("$.INNER 3 3"));
  writeFile(in + "/BACK.inf", std::string("$.BACK 4 4"));
  // A proper file, but its sidecar is a link out of the folder. It is left out of the listing
  // below rather than stored under a guessed name.
  writeFile(in + "/SIDE", std::string("side"));
  writeFile(in + "/DANGLE.inf", std::string("$.DANGLE 0 0"));

  ProgramResult result = rig.run({"import", in, "V"});
  ASSERT_EQ(result.exitCode, 0) << result.err;
  for (const std::string& noted : {in + "/GAME'", in + "/SIDE.inf'", in + "/.opt4'",
                                   in + "/DANGLE'", rig.path("arcs/in.inf'")})
    EXPECT_NE(result.out.find("note: '" + noted + " is a symbolic link"), std::string::npos)
        << noted << "\n"
        << result.out;
  // Boot option 0 shows that neither .opt4 (3) nor the folder's linked sidecar (2) was read.
  EXPECT_EQ(rig.cat("V"),
            "Boot option 0\n"
            "$.ALIAS       00000002 00000002 000004\n"
            "$.BACK        00000004 00000004 000004\n"
            "$.INNER       00000003 00000003 000004\n"
            "$.REAL        00000001 00000001 000004\n");
  // Looks at the contents of whatever was stored, so the outside file would be found under another
  // name as well.
  for (const auto& [path, data] : treeOf(rig.volumes))
    EXPECT_NE(std::string(data.begin(), data.end()), "PRIVATE") << path;
}

TEST(VolumeTool, GetWritesThroughWhatIsAtItsOutputPath) {
  ToolRig rig;
  ASSERT_EQ(rig.run({"new", "V"}).exitCode, 0);
  writeFile(rig.path("data"), std::string("data"));
  ASSERT_EQ(rig.run({"put", "V", rig.path("data"), "$.F"}).exitCode, 0);

  // A link to a file, and a link to where a file will be: the link stays, its target is written.
  writeFile(rig.path("target"), std::string("old contents"));
  fs::create_symlink("target", rig.path("link"));
  // Its target does not exist yet, so writing through the link must create "made" and leave the
  // link in place.
  fs::create_symlink("made", rig.path("dangle"));
  for (const char* name : {"link", "dangle"}) {
    // The sidecar is named after the path given, link.inf, and not after the link's target.
    ProgramResult got = rig.run({"get", "V", "F", rig.path(name), "--inf"});
    EXPECT_EQ(got.exitCode, 0) << got.err;
    EXPECT_TRUE(fs::is_symlink(rig.path(name))) << name;
  }
  EXPECT_EQ(readFile(rig.path("target")), bytesOf("data"));
  EXPECT_EQ(readFile(rig.path("made")), bytesOf("data"));
  EXPECT_EQ(readFile(rig.path("link.inf")), bytesOf("$.F 00000000 00000000 00000004\n"));

  // A file that exists keeps its permissions.
  writeFile(rig.path("private"), std::string("secret"));
  // Replacing the file with a new one would give it default permissions, commonly readable by
  // others; these must survive.
  fs::permissions(rig.path("private"), fs::perms::owner_read | fs::perms::owner_write);
  ASSERT_EQ(rig.run({"get", "V", "F", rig.path("private")}).exitCode, 0);
  EXPECT_EQ(readFile(rig.path("private")), bytesOf("data"));
  EXPECT_EQ(fs::status(rig.path("private")).permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::owner_write);

  // A FIFO receives the data; a reader is waiting before the tool opens it.
  const std::string fifo = rig.path("fifo");
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  // Opening a FIFO for writing blocks until it has a reader, so without this the tool would hang.
  // O_NONBLOCK lets this open return before there is a writer.
  int reader = open(fifo.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  ASSERT_GE(reader, 0);
  ProgramResult toFifo = rig.run({"get", "V", "F", fifo});
  EXPECT_EQ(toFifo.exitCode, 0) << toFifo.err;
  // Zero-filled and larger than the data, so the four bytes received are followed by a NUL and can
  // be read as a string.
  char received[16] = {};
  // The data waits in the pipe after the tool has exited, because this end stayed open. Had
  // nothing been written, read would return 0 at once instead of blocking.
  EXPECT_EQ(read(reader, received, sizeof received), 4);
  close(reader);
  EXPECT_EQ(std::string(received), "data");
  EXPECT_EQ(fs::status(fifo).type(), fs::file_type::fifo);

  ProgramResult toStdout = rig.run({"get", "V", "F", "-"});
  EXPECT_EQ(toStdout.exitCode, 0) << toStdout.err;
  // Nothing but the file's bytes may reach standard output: no message, no added line end.
  EXPECT_EQ(toStdout.out, "data");
  EXPECT_FALSE(fs::exists(rig.dir.path() + "/-"));
  // Standard output has no path to put a sidecar beside, so the combination is a usage error.
  EXPECT_EQ(rig.run({"get", "V", "F", "-", "--inf"}).exitCode, 2);
  ProgramResult toDirectory = rig.run({"get", "V", "F", rig.dir.path()});
  EXPECT_EQ(toDirectory.exitCode, 1);
  EXPECT_EQ(std::count(toDirectory.err.begin(), toDirectory.err.end(), '\n'), 1) << toDirectory.err;
}

// True when text holds no byte outside 32 to 126 but the line ends.
bool onlyPrintableLines(const std::string& text) {
  return std::all_of(text.begin(), text.end(), [](char c) {
    // char may be signed. Converted first, a byte such as 0x9B is 155 on every platform and fails
    // the upper bound.
    auto byte = static_cast<uint8_t>(c);
    return c == '\n' || (byte >= 32 && byte <= 126);
  });
}

TEST(VolumeTool, EscapesTheBytesOfNamesAndSidecarsItPrints) {
  ToolRig rig;
  // An image volume whose catalogue gives directories ESC and NUL.
  dfs::Catalogue catalogue;
  catalogue.sectorCount = 800;
  // Sectors 0 and 1 are the catalogue's own.
  uint32_t sector = 2;
  // The length 5 is given for the second name because it begins with a NUL, at which the string
  // would otherwise end.
  for (const std::string& name :
       {std::string("\x1b.ESC"), std::string("\0.NUL", 5), std::string("$.LAST")})
    catalogue.files.push_back({name, FileInfo{0, 0, 1, 0}, sector++, {}});
  // Two catalogue sectors and one for each of the three files, which start at sectors 2, 3 and 4.
  Bytes image(5 * 256, 0);
  dfs::writeCatalogue(catalogue, image.data());
  writeFile(rig.volumes + "/Odd.ssd", image);
  writeFile(rig.path("odd.ssd"), image);

  ProgramResult cat = rig.run({"cat", "Odd"});
  EXPECT_EQ(cat.exitCode, 0) << cat.err;
  // Listed by name, not by sector, so NUL comes before ESC. Names are padded by their real length:
  // an escape prints four characters for one byte, which pushes those two lines three columns to
  // the right.
  EXPECT_EQ(bootAndFiles(cat.out),
            "Boot option 0\n"
            "\\x00.NUL         00000000 00000000 000001 003\n"
            "\\x1B.ESC         00000000 00000000 000001 002\n"
            "$.LAST        00000000 00000000 000001 004\n");

  // As JSON the names are the catalogue's bytes themselves, escaped as JSON escapes them.
  ProgramResult json = rig.run({"cat", "Odd", "--json"});
  EXPECT_EQ(json.exitCode, 0) << json.err;
  EXPECT_TRUE(onlyPrintableLines(json.out)) << json.out;
  EXPECT_NE(json.out.find("\"name\": \"\\u001b.ESC\""), std::string::npos) << json.out;
  EXPECT_NE(json.out.find("\"name\": \"\\u0000.NUL\""), std::string::npos) << json.out;

  ProgramResult unpacked = rig.run({"unpack", rig.path("odd.ssd"), "Plain"});
  EXPECT_TRUE(onlyPrintableLines(unpacked.out)) << unpacked.out;
  EXPECT_TRUE(onlyPrintableLines(unpacked.err)) << unpacked.err;
  EXPECT_NE(unpacked.out.find(":0.\\x1B.ESC"), std::string::npos) << unpacked.out;

  const std::string in = rig.path("in");
  writeFile(in + "/A", std::string("a"));
  // Decodes to the terminal sequence ESC [ 2 J, which would clear the screen if it were printed as
  // it is.
  writeFile(in + "/A.inf", std::string("\"$.A%1B[2J\" 0 0"));
  writeFile(in + "/B", std::string("b"));
  writeFile(in + "/B.inf", std::string("\"$.B%00Z\" 0 0"));
  // Here the control byte is in the host file's own name, which the note about the lacking sidecar
  // has to print.
  writeFile(in + "/C\x1b", std::string("c"));
  // None of them can be taken: nothing to import.
  ProgramResult imported = rig.run({"import", in, "V"});
  // Passing files over is no failure in itself, but an import that can take none of them is one.
  EXPECT_EQ(imported.exitCode, 1) << imported.err;
  EXPECT_TRUE(onlyPrintableLines(imported.out)) << imported.out;
  EXPECT_TRUE(onlyPrintableLines(imported.err)) << imported.err;
  for (const char* noted :
       {"'$.A\\x1B[2J' holds a control", "'$.B\\x00Z' holds a control", "/C\\x1B' has no sidecar"})
    EXPECT_NE(imported.out.find(noted), std::string::npos) << noted << "\n" << imported.out;
}

// The files of an image volume live in the image: every command reads and writes them there.
TEST(VolumeTool, EveryCommandWorksOnAnImageVolume) {
  ToolRig rig;
  ASSERT_EQ(rig.run({"new", "Src"}).exitCode, 0);
  writeFile(rig.path("notes"), std::string("some notes"));
  ASSERT_EQ(rig.run({"put", "Src", rig.path("notes"), "NOTES", "--load", "1900"}).exitCode, 0);
  // Written into the volumes folder, the image can from here on be named as the volume Img,
  // without its extension.
  ProgramResult packed = rig.run({"pack", "Src", rig.volumes + "/Img.ssd"});
  ASSERT_EQ(packed.exitCode, 0) << packed.err;
  EXPECT_EQ(rig.cat("Img"), "Boot option 0\n$.NOTES       00001900 00001900 00000A 002\n");

  ProgramResult got = rig.run({"get", "Img", "NOTES", rig.path("out"), "--inf"});
  ASSERT_EQ(got.exitCode, 0) << got.err;
  EXPECT_EQ(readFile(rig.path("out")), bytesOf("some notes"));
  EXPECT_EQ(readFile(rig.path("out.inf")), bytesOf("$.NOTES 00001900 00001900 0000000A\n"));

  writeFile(rig.path("more"), std::string("more"));
  ProgramResult put = rig.run({"put", "Img", rig.path("more"), "MORE"});
  ASSERT_EQ(put.exitCode, 0) << put.err;
  ProgramResult exported = rig.run({"export", "Img", rig.path("out-dir")});
  ASSERT_EQ(exported.exitCode, 0) << exported.err;
  EXPECT_EQ(readFile(rig.path("out-dir/$.NOTES")), bytesOf("some notes"));
  EXPECT_EQ(readFile(rig.path("out-dir/$.MORE")), bytesOf("more"));

  ASSERT_EQ(rig.run({"new", "Copy"}).exitCode, 0);
  // Both files are already in the image. They are not locked, so they are replaced without
  // --force.
  ProgramResult imported = rig.run({"import", rig.path("out-dir"), "Img"});
  ASSERT_EQ(imported.exitCode, 0) << imported.err;
  ProgramResult repacked = rig.run({"pack", "Img", rig.path("again.ssd")});
  ASSERT_EQ(repacked.exitCode, 0) << repacked.err;
  // Copy already exists, which is why --force is given.
  ProgramResult unpacked = rig.run({"unpack", rig.path("again.ssd"), "Copy", "--force"});
  ASSERT_EQ(unpacked.exitCode, 0) << unpacked.err;
  // The files alike; an image's listing adds each file's start sector.
  auto withoutSectors = [](const std::string& listing) {
    std::string plain;
    std::istringstream lines(listing);
    // A file line of an image's listing has 42 characters: 14 for the name, 8, 1, 8, 1 and 6 for
    // the addresses and the length, then a space and three digits of sector. Cutting at 38 drops
    // those last four. The boot option line is shorter and passes through unchanged.
    for (std::string line; std::getline(lines, line);)
      plain += (line.size() == 42 ? line.substr(0, 38) : line) + "\n";
    return plain;
  };
  EXPECT_EQ(rig.cat("Copy"), withoutSectors(rig.cat("Img")));
  // An image outside the volumes, given by its path.
  EXPECT_EQ(withoutSectors(rig.cat(rig.path("again.ssd"))), withoutSectors(rig.cat("Img")));
  ProgramResult gotByPath = rig.run({"get", rig.path("again.ssd"), "MORE", rig.path("more2")});
  ASSERT_EQ(gotByPath.exitCode, 0) << gotByPath.err;
  EXPECT_EQ(readFile(rig.path("more2")), bytesOf("more"));
}
}  // namespace
}  // namespace oxbel::test
