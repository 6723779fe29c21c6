// The Linux host operations on real files in a temporary directory.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <map>
#include <set>
#include <string>

#include "host/HostFiles.h"
#include "host/SystemCalls.h"
#include "tests/support/Rig.h"

namespace oxbel::test {
namespace {

namespace fs = std::filesystem;

// Runs the host file operations against real files in a temporary directory, with helpers that
// create the entries and helpers that read the outcome back. The tests look beyond the returned
// result: many compare the complete set of names left behind, so a stray sidecar, a second
// spelling or a leftover temporary shows up as a failure. The link that does nothing exists
// because a Server needs one to be constructed, and only the message test uses that server. The
// name lookup tests at the end run twice, once with directory watching and once with it made
// unavailable.
class NullLink : public Link {
 public:
  void reset() override {}
  bool pending() override { return false; }
  int receive(uint8_t*, int) override { return 0; }
  void send(const uint8_t*, uint8_t, int) override {}
  std::string description() const override { return "none"; }
};

// Every entry of dir, hidden ones included.
std::set<std::string> entriesOf(const std::string& dir) {
  // A sorted set makes comparisons independent of the order in which the file system returns
  // entries.
  std::set<std::string> names;
  for (const auto& entry : fs::directory_iterator(dir)) names.insert(entry.path().filename());
  return names;
}

bool holdsTemporary(const std::string& dir) {
  // Searching backwards from position 0 can only match at the start, so this is a prefix test.
  for (const std::string& name : entriesOf(dir))
    if (name.rfind(".oxbel-tmp-", 0) == 0) return true;
  return false;
}

// The checks are non-fatal, so one wrong field does not hide the state of the others.
void expectInfo(const FileInfo& info, uint32_t load, uint32_t exec, uint32_t length,
                uint32_t attributes) {
  EXPECT_EQ(info.load, load);
  EXPECT_EQ(info.exec, exec);
  EXPECT_EQ(info.length, length);
  EXPECT_EQ(info.attributes, attributes);
}

class HostTest : public ::testing::Test {
 protected:
  std::string at(const std::string& name) const { return dir.path() + "/" + name; }

  TempDir dir;
  ProgramSettings settings;
  NullLink link;
  // Members are constructed in declaration order, so settings and link must stay above the server,
  // just as shared and the two paths must stay above files.
  Server server{settings, link};
  host::SharedFiles shared;
  std::string volumesPath;
  std::string quickyPath;
  host::HostFiles files{shared, volumesPath, quickyPath};
};

TEST_F(HostTest, GetFileInfoReadsSizeAndSidecar) {
  writeFile(at("PLAIN"), "12345");
  writeFile(at("FULL"), "abc");
  // The sidecar supplies load, exec and attributes, while length comes from the file itself: FULL
  // holds "abc", so 3 is expected.
  writeSidecar(at("FULL"), 0x1900, 0x8023, 8);
  writeFile(at("SHORT"), "");
  // A complete record is three 32-bit words, 12 bytes. With 11 bytes nothing of it is used, not
  // even the two words that are complete, so SHORT reports the same values as a file without a
  // sidecar.
  writeFile(at("SHORT.lea"), Bytes(11, 0x11));
  // The sidecar of the host name ELITE may be spelt in another case.
  writeFile(at("ELITE"), "xy");
  // The third word is the attributes, not a length: ELITE is expected to report attributes 3 and
  // length 2, the size of "xy".
  writeFile(at("elite.LEA"), wordsOf({1, 2, 3}));
  fs::create_directory(at("DIR"));

  struct Case {
    const char* name;
    bool found;
    uint32_t load, exec, length, attributes;
  } cases[] = {
      {"PLAIN", true, kUnknown, kUnknown, 5, 0}, {"FULL", true, 0x1900, 0x8023, 3, 8},
      {"SHORT", true, kUnknown, kUnknown, 0, 0}, {"ELITE", true, 1, 2, 2, 3},
      {"DIR", true, kUnknown, kUnknown, 0, 0},   {"MISSING", false, kUnknown, kUnknown, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Starting from 7 in each field proves that info() overwrites them all, even when it returns
    // false for MISSING.
    FileInfo info{7, 7, 7, 7};
    EXPECT_EQ(files.info(at(c.name), info), c.found);
    expectInfo(info, c.load, c.exec, c.length, c.attributes);
  }
}

TEST_F(HostTest, SetFileInfoWritesTheRecordWhole) {
  writeFile(at("F"), "data");
  // The length passed in has no place in the record. 999 is dropped, and reading back below gives
  // 4, the size of "data".
  ASSERT_TRUE(files.setInfo(at("F"), FileInfo{0x1900, 0x8023, 999, 8}));
  // Each word is stored with its lowest byte first, so 0x1900 becomes 00 19 00 00 and 0x8023
  // becomes 23 80 00 00.
  EXPECT_EQ(readFile(at("F.lea")),
            Bytes({0x00, 0x19, 0x00, 0x00, 0x23, 0x80, 0x00, 0x00, 0x08, 0x00, 0x00, 0x00}));
  EXPECT_EQ(readFile(at("F")), bytesOf("data"));
  FileInfo info;
  ASSERT_TRUE(files.info(at("F"), info));
  expectInfo(info, 0x1900, 0x8023, 4, 8);

  // An existing sidecar in another case is the one rewritten; no second one appears.
  writeFile(at("ELITE"), "");
  writeFile(at("elite.lea"), Bytes(12, 0));
  ASSERT_TRUE(files.setInfo(at("ELITE"), FileInfo{5, 6, 0, 7}));
  EXPECT_EQ(readFile(at("elite.lea")), wordsOf({5, 6, 7}));
  EXPECT_FALSE(exists(at("ELITE.lea")));

  // The parent directory is not created on demand, and the listing that follows shows the failed
  // call left nothing behind.
  EXPECT_FALSE(files.setInfo(at("NODIR/F"), FileInfo{}));
  EXPECT_EQ(entriesOf(dir.path()), (std::set<std::string>{"F", "F.lea", "ELITE", "elite.lea"}));
}

TEST_F(HostTest, RemoveHostFileTakesTheSidecarAlong) {
  writeFile(at("WITH"), "a");
  writeSidecar(at("WITH"), 1, 2, 3);
  writeFile(at("WITHOUT"), "b");
  writeFile(at("CASE"), "c");
  writeFile(at("case.lea"), Bytes(12, 0));
  fs::create_directory(at("EMPTYDIR"));

  EXPECT_TRUE(files.remove(at("WITH")));
  // A missing sidecar is no failure.
  EXPECT_TRUE(files.remove(at("WITHOUT")));
  // The sidecar case.lea differs in case from CASE, yet it must go too, or the final check for an
  // empty directory fails.
  EXPECT_TRUE(files.remove(at("CASE")));
  EXPECT_TRUE(files.remove(at("EMPTYDIR")));
  // A failed result carries the errno value, which lets callers tell a missing file from other
  // failures.
  EXPECT_EQ(files.remove(at("MISSING")).code(), ENOENT);
  EXPECT_TRUE(entriesOf(dir.path()).empty());
}

TEST_F(HostTest, RenameHostFileTakesTheSidecarAlong) {
  writeFile(at("OLD"), "a");
  writeSidecar(at("OLD"), 1, 2, 3);
  EXPECT_TRUE(files.rename(at("OLD"), at("NEW")));
  EXPECT_EQ(entriesOf(dir.path()), (std::set<std::string>{"NEW", "NEW.lea"}));

  // Without a sidecar the file is renamed all the same; a sidecar left behind under the new
  // name must not lend the file its metadata.
  writeFile(at("BARE"), "b");
  // This creates TARGET.lea with no TARGET beside it, the leftover that the rename has to get rid
  // of.
  writeSidecar(at("TARGET"), 9, 9, 9);
  EXPECT_TRUE(files.rename(at("BARE"), at("TARGET")));
  FileInfo info;
  ASSERT_TRUE(files.info(at("TARGET"), info));
  expectInfo(info, kUnknown, kUnknown, 1, 0);

  EXPECT_EQ(files.rename(at("MISSING"), at("OTHER")).code(), ENOENT);
  // TARGET.lea is missing from this set: the rename deleted the stale sidecar rather than merely
  // ignoring it. The failed rename before it changed nothing.
  EXPECT_EQ(entriesOf(dir.path()), (std::set<std::string>{"NEW", "NEW.lea", "TARGET"}));
}

TEST_F(HostTest, MakeDirectoryFailsWhenItExists) {
  EXPECT_TRUE(files.makeDirectory(at("D")));
  EXPECT_TRUE(fs::is_directory(at("D")));
  EXPECT_FALSE(files.makeDirectory(at("D")));
  // Only the last path component is created, so a missing parent is a failure.
  EXPECT_FALSE(files.makeDirectory(at("NO/D")));
}

// A sidecar is left out of the listing only when it has an owner: A.lea and c.lea disappear, while
// X.LEA has no X beside it and "lea" has no dot, so both count as ordinary files. Names starting
// with a dot are skipped, and a link to a file is listed as a file.
TEST_F(HostTest, ListDirectoryHandsOverFilesOrDirectories) {
  writeFile(at("A"), "1234");
  writeSidecar(at("A"), 0x1900, 0x8023, 8);
  writeFile(at("B"), "");
  writeFile(at("lea"), "");
  writeFile(at("X.LEA"), "");
  writeFile(at("C"), "");
  writeFile(at("c.lea"), wordsOf({4, 5, 6}));
  writeFile(at(".hidden"), "");
  fs::create_directory(at("SUB"));
  fs::create_directory(at(".hiddendir"));
  fs::create_symlink(at("A"), at("LINK"));

  std::map<std::string, FileInfo> listed;
  for (const DirEntry& entry : files.listFiles(dir.path())) listed[entry.hostName] = entry.info;
  std::set<std::string> names;
  // The names are copied out before the lookups below, because operator[] on the map would add a
  // missing name instead of exposing it.
  for (const auto& [name, info] : listed) names.insert(name);
  EXPECT_EQ(names, (std::set<std::string>{"A", "B", "C", "LINK", "X.LEA", "lea"}));
  expectInfo(listed["A"], 0x1900, 0x8023, 4, 8);
  expectInfo(listed["B"], kUnknown, kUnknown, 0, 0);
  expectInfo(listed["C"], 4, 5, 0, 6);

  const std::vector<DirEntry> directories = files.listDirectories(dir.path());
  // This has to be a fatal check, since indexing an empty vector next would be undefined.
  ASSERT_EQ(directories.size(), 1u);
  EXPECT_EQ(directories[0].hostName, "SUB");
  // Listed directories carry zeros, whereas info() on a directory gives kUnknown for load and
  // exec.
  expectInfo(directories[0].info, 0, 0, 0, 0);

  // A directory that does not exist yields an empty list, the same as an empty one.
  EXPECT_TRUE(files.listFiles(at("MISSING")).empty());
}

TEST_F(HostTest, RemoveTreeEmptiesNestedDirectories) {
  writeFile(at("T/F"), "1");
  writeSidecar(at("T/F"), 1, 2, 3);
  writeFile(at("T/S1/G"), "2");
  writeFile(at("T/S1/S2/H"), "3");
  fs::create_directory(at("T/S3"));
  // A link is removed itself; what it points to is outside the tree and stays.
  writeFile(at("OUTSIDE/KEEP"), "k");
  fs::create_directory_symlink(at("OUTSIDE"), at("T/S1/LINK"));
  EXPECT_TRUE(files.removeTree(at("T")));
  // Only the contents go; the directory named in the call remains.
  EXPECT_TRUE(fs::is_directory(at("T")));
  EXPECT_TRUE(entriesOf(at("T")).empty());
  EXPECT_TRUE(exists(at("OUTSIDE/KEEP")));
}

TEST_F(HostTest, RemoveTreeLeavesHiddenEntries) {
  // Hidden entries are not seen: at the top they stay, and a subdirectory holding one cannot
  // be removed.
  writeFile(at("T/.top"), "");
  writeFile(at("T/.hiddendir/X"), "");
  // Hidden entries left at the top do not count as a failure, but the unremovable SUB below does.
  EXPECT_TRUE(files.removeTree(at("T")));
  EXPECT_EQ(entriesOf(at("T")), (std::set<std::string>{".top", ".hiddendir"}));

  writeFile(at("T/SUB/.inner"), "");
  EXPECT_FALSE(files.removeTree(at("T")));
  EXPECT_TRUE(exists(at("T/SUB/.inner")));

  // A tree that is not there is already empty, so this succeeds.
  EXPECT_TRUE(files.removeTree(at("MISSING")));
}

TEST_F(HostTest, ReportProblemAndShowMessage) {
  testing::internal::CaptureStderr();
  // With these settings, level 1 is printed and followed by a blank line, level 2 prints nothing,
  // and both return false. Level 0 ends the process, as the last check shows.
  EXPECT_FALSE(server.reportProblem(1, "disc on fire"));
  EXPECT_FALSE(server.reportProblem(2, "quiet"));
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "Oxbel: error: disc on fire\n\n");

  testing::internal::CaptureStdout();
  server.showMessage(0, "Unpacking ELITE");
  server.showMessage(1, "not shown");
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "Unpacking ELITE\n");

  // The call runs in a child process, so its exit does not end the test run; the text is matched
  // against the child's stderr.
  EXPECT_EXIT(server.reportProblem(0, "cannot go on"), testing::ExitedWithCode(1),
              "Oxbel: fatal error: cannot go on");
}

// A match means that a different spelling must be used. False therefore covers an exact hit as
// well as no hit or no directory, and in these cases the output string is left alone.
TEST_F(HostTest, MatchHostNameIgnoresCase) {
  writeFile(at("ELITE"), "");
  writeFile(at("Elite"), "");
  writeFile(at("Boot"), "");
  std::string actual = "unchanged";
  EXPECT_FALSE(files.matchName(dir.path(), "ELITE", actual));  // the exact name exists
  EXPECT_FALSE(files.matchName(dir.path(), "NONE", actual));
  EXPECT_FALSE(files.matchName(at("MISSING"), "boot", actual));
  EXPECT_EQ(actual, "unchanged");
  EXPECT_TRUE(files.matchName(dir.path(), "BOOT", actual));
  EXPECT_EQ(actual, "Boot");
  // Of two spellings the first in byte order wins, whatever the directory's order.
  EXPECT_TRUE(files.matchName(dir.path(), "elite", actual));
  // Both spellings start with E, and then 'L' (0x4C) sorts before 'l' (0x6C), so ELITE comes
  // before Elite.
  EXPECT_EQ(actual, "ELITE");
}

TEST_F(HostTest, ReplaceHostFileWritesTheNewContent) {
  const Bytes data = bytesOf("new content");
  std::FILE* source = std::tmpfile();
  ASSERT_NE(source, nullptr);
  std::fputs("from a stream", source);
  // Going back to the start lets the replacement read the whole text, and a stream needs
  // repositioning between writing and reading.
  std::rewind(source);

  // The content has three possible origins: the data pointer, zeros when both pointers are null,
  // or the stream when one is given.
  struct Case {
    const char* name;
    const uint8_t* data;
    uint32_t length;
    std::FILE* source;
    Bytes expected;
  } cases[] = {
      {"DATA", data.data(), static_cast<uint32_t>(data.size()), nullptr, data},
      {"ZEROS", nullptr, 65536 + 100, nullptr, Bytes(65536 + 100, 0)},
      {"EMPTY", nullptr, 0, nullptr, Bytes()},
      {"STREAM", nullptr, 3, source, bytesOf("from a stream")},  // length is ignored
  };
  // New files are expected to have mode 0666 less the mask, which gives 0644 with 022. Fixing the
  // mask makes that independent of the environment; it belongs to the whole process, so it is put
  // back afterwards.
  mode_t oldMask = umask(022);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The old file is read-only and longer than the new one.
    writeFile(at(c.name), Bytes(70000, 0xEE));
    // The replacement must neither be stopped by the old read-only mode nor inherit it.
    chmod(at(c.name).c_str(), 0444);
    EXPECT_TRUE(files.replace(at(c.name), c.data, c.length, c.source));
    EXPECT_EQ(readFile(at(c.name)), c.expected);
    struct stat st;
    ASSERT_EQ(stat(at(c.name).c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0644u);
  }
  umask(oldMask);
  std::fclose(source);
  EXPECT_FALSE(holdsTemporary(dir.path()));
}

TEST_F(HostTest, ReplaceHostFileFailsWithTheReason) {
  const Bytes data = bytesOf("new");
  // The 300-character name exceeds the 255-byte limit for one name on common Linux file systems.
  // The other two cases are a missing parent and a target that is a directory.
  struct Case {
    std::string path;
    int error;
  } cases[] = {
      {at("MISSING/F"), ENOENT},
      {at(std::string(300, 'N')), ENAMETOOLONG},
      {at("SUBDIR"), EISDIR},
  };
  fs::create_directory(at("SUBDIR"));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(files.replace(c.path, data.data(), 3).code(), c.error);
  }
  EXPECT_EQ(entriesOf(dir.path()), std::set<std::string>{"SUBDIR"});
  // A directory as the target must not receive the file, or a temporary, inside itself.
  EXPECT_TRUE(entriesOf(at("SUBDIR")).empty());
}

TEST_F(HostTest, ReplaceHostFileKeepsTheOldFileWhenAWriteFails) {
  const Bytes old(5000, 0x0D);
  writeFile(at("F"), old);
  const Bytes data(200000, 0x42);
  // A file-size limit makes the write fail part way; the child must see EFBIG, not a signal.
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // The limit of 100000 bytes lies between the old size of 5000 and the new 200000, so the write
    // starts and then fails. It is set in the child because a lowered hard limit could not
    // normally be raised again for later tests.
    rlimit limit{100000, 100000};
    setrlimit(RLIMIT_FSIZE, &limit);
    int error = files.replace(at("F"), data.data(), static_cast<uint32_t>(data.size())).code();
    // Leaving through _exit skips destructors and the test framework, so the child does not tear
    // down the fixture whose directory the parent still inspects. The exit status is the only
    // report it sends back.
    _exit(error == EFBIG ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status);
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_EQ(readFile(at("F")), old);
  // The partly written content must not remain under a temporary name either.
  EXPECT_EQ(entriesOf(dir.path()), std::set<std::string>{"F"});
}

// The full prefix is enough, even with nothing after it. A name lacking the final dash or the
// leading dot stays, and so does a directory that carries the prefix.
TEST_F(HostTest, RemoveStaleTemporariesRemovesOnlyTemporaries) {
  writeFile(at(".oxbel-tmp-a1B2c3"), "left by a crash");
  writeFile(at(".oxbel-tmp-"), "");
  writeFile(at(".oxbel-tmpX"), "");
  writeFile(at("oxbel-tmp-KEEP"), "");
  writeFile(at("F"), "");
  fs::create_directory(at(".oxbel-tmp-dir"));
  files.removeStaleTemporaries(dir.path());
  EXPECT_EQ(entriesOf(dir.path()),
            (std::set<std::string>{".oxbel-tmpX", "oxbel-tmp-KEEP", "F", ".oxbel-tmp-dir"}));
}

// The index of directory names stays true against changes made by others and by the server
// itself, at once (within the same timestamp tick), whether the directory is watched or has to
// be checked against its stamp.

// A host without inotify: every directory goes by its stamp.
class NoInotify : public SystemCalls {
 public:
  // Only this call is replaced; the others keep the inherited behaviour. EMFILE is what the kernel
  // reports when no more inotify instances are allowed.
  int inotify_init1(int) override {
    errno = EMFILE;
    return -1;
  }
};

// The parameter is true for a watched directory and false for one checked by its stamp. Both must
// give identical answers.
class NameIndexTest : public testing::TestWithParam<bool> {
 protected:
  void SetUp() override {
    // The replacement has to be in place before the first lookup, so that no watch is set up
    // through the real call.
    if (!GetParam()) files.useSystemCalls(noInotify);
  }
  std::string at(const std::string& name) const { return dir.path() + "/" + name; }
  // The entry matchHostName finds for name, or "-" for none.
  std::string match(const std::string& name) {
    std::string actual;
    return files.matchName(dir.path(), name, actual) ? actual : "-";
  }

  TempDir dir;
  // Declared ahead of files, so it is destroyed after the object that was told to use it.
  NoInotify noInotify;
  host::SharedFiles shared;
  std::string volumesPath;
  std::string quickyPath;
  host::HostFiles files{shared, volumesPath, quickyPath};
};

// The first lookup reads the empty directory, so each later answer depends on noticing a change.
// There is deliberately no pause between a change and its lookup: a timestamp that has not
// advanced must not make old names look current.
TEST_P(NameIndexTest, ChangesByOthersAreSeenAtOnce) {
  EXPECT_EQ(match("boot"), "-");
  writeFile(at("BOOT"), "");
  EXPECT_EQ(match("boot"), "BOOT");
  std::filesystem::rename(at("BOOT"), at("Boot"));
  EXPECT_EQ(match("boot"), "Boot");
  writeFile(at("BOOT"), "");
  EXPECT_EQ(match("boot"), "BOOT");  // the first in byte order
  std::filesystem::remove(at("BOOT"));
  EXPECT_EQ(match("boot"), "Boot");
  std::filesystem::rename(at("Boot"), at("boot"));
  EXPECT_EQ(match("boot"), "-");  // the exact name exists
  std::filesystem::remove(at("boot"));
  EXPECT_EQ(match("BOOT"), "-");
}

// What was learned about a path must not outlive the directory it came from. The lookup fails
// while D is gone, and the new D answers Elite, not the ELITE of the renamed one.
TEST_P(NameIndexTest, ADirectoryReplacedUnderTheSamePathIsReadAgain) {
  writeFile(at("D/ELITE"), "");
  std::string actual;
  EXPECT_TRUE(files.matchName(at("D"), "elite", actual));
  std::filesystem::rename(at("D"), at("OLD"));
  EXPECT_FALSE(files.matchName(at("D"), "elite", actual));
  writeFile(at("D/Elite"), "");
  EXPECT_TRUE(files.matchName(at("D"), "elite", actual));
  EXPECT_EQ(actual, "Elite");
}

TEST_P(NameIndexTest, TheServersOwnChangesAreSeen) {
  // This lookup comes first so that names are already known when the server's own replace, rename
  // and remove change them.
  EXPECT_EQ(match("new"), "-");
  const uint8_t data[] = {1};
  ASSERT_TRUE(files.replace(at("NEW"), data, 1));
  EXPECT_EQ(match("new"), "NEW");
  ASSERT_TRUE(files.rename(at("NEW"), at("Other")));
  EXPECT_EQ(match("new"), "-");
  EXPECT_EQ(match("OTHER"), "Other");
  ASSERT_TRUE(files.remove(at("Other")));
  EXPECT_EQ(match("OTHER"), "-");
}

// Bool() supplies both values, and the function turns them into readable suffixes for the test
// names.
INSTANTIATE_TEST_SUITE_P(WatchedOrByStamp, NameIndexTest, testing::Bool(),
                         [](const testing::TestParamInfo<bool>& watched) {
                           return watched.param ? "Watched" : "ByStamp";
                         });

}  // namespace
}  // namespace oxbel::test
