// The volume tool's commands on real folders: making volumes, storing and fetching files,
// export then import in both sidecar styles, and what import does with clashes and failures.
#include <gtest/gtest.h>

#include "tests/volume/VolumeRig.h"

namespace oxbel::test {
namespace {

namespace fs = std::filesystem;

// The tests run the volume tool's commands on a temporary directory and check exit codes, messages
// and the files left on the host. ToolRig holds the directory and hands its volumes folder to
// every command sent through run. The member dir must stay declared before volumes, whose
// initialiser uses it. The configuration test instead calls the tool's own run function in a child
// process, so that the paths come from oxbel.cnf in the working directory.
struct ToolRig {
  TempDir dir;
  std::string volumes = dir.path() + "/volumes";
  ProgramResult run(std::vector<std::string> args) { return volumeTool(volumes, std::move(args)); }
  std::string path(const std::string& name) const { return dir.path() + "/" + name; }
  // A failed cat is reported here, but the output is still returned and the test goes on.
  std::string cat(const std::string& place) {
    ProgramResult result = run({"cat", place});
    EXPECT_EQ(result.exitCode, 0) << result.err;
    return result.out;
  }
};

TEST(VolumeTool, NewPutGetAndCatUseTheServersVolumes) {
  ToolRig rig;
  // Every digit names one drive, so 0237 makes the four folders checked below.
  ASSERT_EQ(rig.run({"new", "Games", "0237"}).exitCode, 0);
  EXPECT_EQ(readFile(rig.volumes + "/Games/FnTrans"), Bytes{1});
  EXPECT_EQ(readFile(rig.volumes + "/Games/BootOpt"), Bytes(8, 0));
  for (const char* d : {"0", "2", "3", "7"})
    EXPECT_TRUE(fs::is_directory(rig.volumes + "/Games/" + d));
  EXPECT_EQ(rig.run({"new", "Games"}).exitCode, 1);
  // Volume names are compared without regard to case, and the message gives the name as it is on
  // disk.
  EXPECT_EQ(rig.run({"new", "GAMES"}).err, "oxbel-volume: volume 'GAMES' exists as 'Games'\n");
  EXPECT_EQ(rig.run({"new", "Half", "01"}).exitCode, 1);

  writeFile(rig.path("ELITE"), std::string("data"));
  // No Acorn name is given, so the host file's name is used, in directory $. The place games:3
  // finds Games whatever the case and picks drive 3.
  ASSERT_EQ(rig.run({"put", "games:3", rig.path("ELITE"), "--load", "FF1900", "--locked"}).exitCode,
            0);
  writeFile(rig.path("x"), std::string("longer data"));
  ASSERT_EQ(rig.run({"put", "Games", rig.path("x"), "G.LONGNAME9", "--exec", "8023"}).exitCode, 0);
  // Stored through the server's own translation and sidecars.
  EXPECT_TRUE(fs::exists(rig.volumes + "/Games/3/_doELITE.lea"));
  // With --load alone the execution address takes the same value, 00FF1900.
  EXPECT_EQ(rig.cat("Games:3"), "Boot option 0\n$.ELITE     L 00FF1900 00FF1900 000004\n");
  // With --exec alone the load address stays 0. The length is hexadecimal: 0B is the 11 bytes of
  // "longer data".
  EXPECT_EQ(rig.cat("Games"), "Boot option 0\nG.LONGNAME9   00000000 00008023 00000B\n");

  // The file is found in lower case, yet the sidecar written by --inf carries the stored spelling.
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
  // Exactly one newline shows that a plain error prints one line and no usage text.
  EXPECT_EQ(std::count(noVolume.err.begin(), noVolume.err.end(), '\n'), 1);
  EXPECT_NE(noVolume.err.find("'Nothing'"), std::string::npos);
  writeFile(rig.path("bad name"), std::string("x"));
  // The host name would become the Acorn name here, and a space is not allowed in one.
  ProgramResult badName = rig.run({"put", "Games", rig.path("bad name")});
  EXPECT_EQ(badName.exitCode, 1);
  EXPECT_NE(badName.err.find("holds a space"), std::string::npos);
  // Mistakes in the command line itself end with status 2 and the usage text, unlike the failures
  // above, which end with 1.
  for (std::vector<std::string> args :
       std::vector<std::vector<std::string>>{{},
                                             {"fly"},
                                             {"cat"},
                                             {"cat", "Games", "--locked"},
                                             {"cat", "Games:9"},
                                             {"pack", "Games", "x.img"},
                                             {"put", "Games", "x", "--load", "XYZ"}}) {
    ProgramResult usage = rig.run(args);
    EXPECT_EQ(usage.exitCode, 2);
    EXPECT_NE(usage.err.find("usage: oxbel-volume"), std::string::npos);
  }
}

TEST(VolumeTool, ReadsItsPathsFromTheServersConfiguration) {
  ToolRig rig;
  writeFile(rig.path("oxbel.cnf"), std::string("VolumePath vols\nQuickyPath quick\n"));
  // The working directory belongs to the whole process, so it is changed in a child and the test's
  // own stays as it was. The tool's return value becomes the child's exit status.
  ProgramResult made = runInChild([&] {
    fs::current_path(rig.dir.path());
    std::exit(oxbel::volume::run({"new", "_"}));
  });
  EXPECT_EQ(made.exitCode, 0) << made.err;
  // The volume _ is made under the QuickyPath folder and not under VolumePath.
  EXPECT_TRUE(fs::exists(rig.path("quick/_/BootOpt")));
  // The folder quick holds no oxbel.cnf, while its parent does; the failure shows that the parent
  // is not searched.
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
  // Calling rfind with position 0 tests whether the text starts with the prefix.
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
    // The set covers lengths of 0, 1 and more than 65535 bytes, a locked file, addresses with
    // differing high parts, and a slash, which a host file name cannot hold.
    const File files[] = {
        {"$.!BOOT", {"--load", "0"}, 20},
        {"$.A/B", {"--load", "FFFF1900", "--exec", "FFFF8023", "--locked"}, 300},
        {"W.HIGH", {"--load", "FF1234", "--exec", "12345678"}, 1},
        {"$.EMPTY", {"--load", "FE0000", "--exec", "FFFF0000"}, 0},
        {"$.LONGER_NAME", {"--load", "1900"}, 70000},
    };
    for (const File& f : files) {
      Bytes data(f.length);
      // The sum is cut to one byte, and adding the length makes the patterns differ: for 300 bytes
      // the file begins 44, 51.
      for (size_t i = 0; i < f.length; ++i) data[i] = static_cast<uint8_t>(i * 7 + f.length);
      writeFile(rig.path("data"), data);
      std::vector<std::string> args = {"put", "Src", rig.path("data"), f.name};
      args.insert(args.end(), f.options.begin(), f.options.end());
      ASSERT_EQ(rig.run(args).exitCode, 0);
    }
    // The first of the eight bytes is drive 0's boot option, which must come out as 2 in .opt4 and
    // again in Dst.
    writeFile(rig.volumes + "/Src/BootOpt", Bytes{2, 0, 0, 0, 0, 0, 0, 0});
    ProgramResult exported = rig.run({"export", "Src", rig.path("out"), "--style", style});
    ASSERT_EQ(exported.exitCode, 0) << exported.err;
    // The slash becomes #2F, an escape of two hexadecimal digits; the B after it is the name's
    // own.
    EXPECT_TRUE(fs::exists(rig.path("out/$.A#2FB")));
    EXPECT_EQ(readFile(rig.path("out/.opt4")), bytesOf("2\n"));
    ProgramResult imported = rig.run({"import", rig.path("out"), "Dst"});
    ASSERT_EQ(imported.exitCode, 0) << imported.err;
    EXPECT_EQ(imported.out.find("note"), std::string::npos) << imported.out;
    EXPECT_EQ(rig.cat("Dst"), rig.cat("Src"));
    EXPECT_EQ(rig.cat("Dst").substr(0, 14), "Boot option 2\n");
    // The listing shows no contents, so the host folders of both volumes are compared as well.
    EXPECT_EQ(treeOf(rig.volumes + "/Dst/0"), treeOf(rig.volumes + "/Src/0"));
  }
}

TEST(VolumeTool, ImportTakesTheBootOptionAndNotesWhatItPassesOver) {
  ToolRig rig;
  const std::string in = rig.path("in");
  fs::create_directories(in);
  writeFile(in + "/_21BOOT", std::string("*RUN X\r"));
  // The Acorn name comes from the sidecar, not from the host name, and the OPT4 field sets the
  // boot option. The extension is accepted in capitals.
  writeFile(in + "/_21BOOT.INF", std::string("$.!BOOT 0 0 7 OPT4=3\r\n"));
  writeFile(in + "/SHORT", std::string("12345"));
  // The data file holds five bytes, not three. Import notes the difference and stores the real
  // length, seen as 000005 below.
  writeFile(in + "/SHORT.inf", std::string("SHORT 1900 8023 3 CRC=0000"));
  writeFile(in + "/EMPTYINF", std::string("x"));
  // An empty sidecar counts as none, and its file is passed over.
  writeFile(in + "/EMPTYINF.inf", std::string(""));
  writeFile(in + "/GONE.inf", std::string("$.GONE 0 0"));
  writeFile(in + "/SPACED", std::string("x"));
  // The %20 is decoded before the name is judged, so the note shows a real space and the file is
  // left out.
  writeFile(in + "/SPACED.inf", std::string("\"$.A%20B\" 0 0"));
  // No volume was made beforehand: import creates New itself. Files passed over give notes, yet
  // the status stays 0.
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
  // The sidecar still says 3 and .opt4 says 1, so the option 1 below shows which was used.
  result = rig.run({"import", in, "New"});
  EXPECT_NE(result.out.find(".opt4 wins"), std::string::npos) << result.out;
  EXPECT_EQ(rig.cat("New").substr(0, 14), "Boot option 1\n");
}

TEST(VolumeTool, ImportRefusesClashingNamesAndReportsAFailedWriteLeavingTheRestWhole) {
  ToolRig rig;
  const std::string in = rig.path("in");
  fs::create_directories(in);
  for (const char* name : {"a", "b", "c", "d"}) writeFile(in + "/" + name, std::string(name));
  // This name and the next differ in case alone, which makes them the same file on a volume.
  // Neither is stored, as the listing below shows.
  writeFile(in + "/a.inf", std::string("$.TWIN 1 1"));
  writeFile(in + "/b.inf", std::string("$.twin 2 2"));
  writeFile(in + "/c.inf", std::string("$.C 3 3"));
  writeFile(in + "/d.inf", std::string("$.D 4 4"));
  ASSERT_EQ(rig.run({"new", "V"}).exitCode, 0);
  // The host file that $.C would replace is a directory holding a file: its write fails.
  fs::create_directories(rig.volumes + "/V/0/_doC/inside");
  ProgramResult result = rig.run({"import", in, "V"});
  EXPECT_EQ(result.exitCode, 1);
  // The message names both sidecars, so that the user can tell which two files clash.
  EXPECT_NE(result.err.find("'" + in + "/a.inf' and '" + in + "/b.inf'"), std::string::npos)
      << result.err;
  EXPECT_NE(result.err.find("not imported: $.C"), std::string::npos) << result.err;
  // D is stored although other files of the same import were refused or failed.
  EXPECT_EQ(rig.cat("V"), "Boot option 0\n$.D           00000004 00000004 000001\n");
  // Nothing half-written: no temporary, no sidecar without its file.
  for (const auto& item : fs::directory_iterator(rig.volumes + "/V/0")) {
    const std::string name = item.path().filename().string();
    // _doC is the blocking directory made above. A _doC.lea would be a sidecar left behind by the
    // failed write, and so fails this check.
    EXPECT_TRUE(name == "_doC" || name == "_doD" || name == "_doD.lea") << name;
  }
}

}  // namespace
}  // namespace oxbel::test
