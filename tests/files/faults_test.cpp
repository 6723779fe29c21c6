// Nothing is lost when the host fails: failed writes are error replies, the old file stays
// whole, a failed write-back keeps the channel, and open files reach the host at exit.
#include <dirent.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "client/Client.h"
#include "tests/support/Rig.h"
#include "tests/support/RunProgram.h"

namespace oxbel::test {
namespace {

constexpr const char* kDiscError = "error 199 Disc error";
constexpr const char* kNoChannel = "error 222 Channel";

// Each test starts with a file OLD that has both contents and a sidecar, made before the session
// starts. A test switches a fault on through faults, sends requests and then checks both the reply
// and the host directory.
class FaultTest : public testing::Test {
 protected:
  void SetUp() override {
    old = hostFile(rig, "OLD");
    writeFile(old, "old contents");
    writeSidecar(old, 0x1900, 0x1900, 0);
    rig.startSession();
  }
  std::string exchange(const std::vector<Bytes>& frames) { return describe(rig.exchange(frames)); }
  std::string save(const std::string& spec, const Bytes& data) {
    return exchange(req::osfileSave(spec, 0, 0, data));
  }
  void expectOldWhole() {
    EXPECT_EQ(readFile(old), bytesOf("old contents"));
    EXPECT_EQ(readFile(old + ".lea"), wordsOf({0x1900, 0x1900, 0}));
    // The whole listing is compared, so a temporary or half-made file left behind by a failed
    // write fails the check as surely as a lost one.
    EXPECT_EQ(namesIn(rig.drive("OxBoot", 0)), (std::set<std::string>{"_doOLD", "_doOLD.lea"}));
  }

  Rig rig;
  // Bound to the rig above, so rig must stay declared first: members are initialised in the order
  // of their declaration.
  Faults& faults = rig.faults();
  std::string old;
};

TEST_F(FaultTest, FailedWholeFileWritesAreErrorsAndLeaveTheOldFile) {
  for (int error : {EACCES, EIO, ENOSPC}) {
    SCOPED_TRACE(error);
    faults.replaceError = error;
    testing::internal::CaptureStderr();
    EXPECT_EQ(save(":0.$.OLD", bytesOf("new")), kDiscError);
    EXPECT_NE(testing::internal::GetCapturedStderr().find(old), std::string::npos);
    EXPECT_EQ(exchange(req::osfileCreate(":0.$.OLD", 0, 0, 10)), kDiscError);
    // An open for output that cannot empty the file takes no channel.
    EXPECT_EQ(exchange(req::osfindOpenOutput(":0.$.OLD")), kDiscError);
    // 160 is the number a first open gets, so an error here shows that the failed open did not
    // hold on to it.
    EXPECT_EQ(exchange(req::osargsReadExtent(160)), kNoChannel);
    expectOldWhole();
  }
  // With the fault off, the same save goes through, which shows that the earlier refusals left
  // nothing behind that blocks the file. The third word of the reply is the new length, 3.
  faults.replaceError = 0;
  EXPECT_EQ(save(":0.$.OLD", bytesOf("new")), wordData({0, 0, 3, 0}) + " | byte 1");
  EXPECT_EQ(readFile(old), bytesOf("new"));
}

// The byte written lives only in the channel while the host refuses the write. Flush and close are
// each tried for the one channel and, with 0, for all of them; none may drop the data or free the
// channel.
TEST_F(FaultTest, AFailedWriteBackKeepsTheChannelOpenAndDirty) {
  ASSERT_EQ(exchange(req::osfindOpenUpdate(":0.$.OLD")), "byte 160");
  ASSERT_EQ(exchange(req::osbput(160, 'N')), "empty");
  faults.replaceError = EIO;
  EXPECT_EQ(exchange(req::osargsFlush(160)), kDiscError);
  EXPECT_EQ(exchange(req::osargsFlush(0)), kDiscError);
  EXPECT_EQ(exchange(req::osfindClose(160)), kDiscError);
  EXPECT_EQ(exchange(req::osfindClose(0)), kDiscError);
  // Still open and still holding what was written.
  EXPECT_EQ(exchange(req::osargsReadExtent(160)), "data 0c 00 00 00");
  // The host copy still begins with 'o', as the changed byte has not got past the channel.
  expectOldWhole();
  // The client tries again once the host can take it.
  faults.replaceError = 0;
  EXPECT_EQ(exchange(req::osfindClose(0)), "empty");
  EXPECT_EQ(exchange(req::osargsReadExtent(160)), kNoChannel);
  // The pointer of a fresh update channel is 0, so 'N' replaced the 'o' and the other eleven bytes
  // are those loaded at the open.
  EXPECT_EQ(readFile(old), bytesOf("Nld contents"));
}

// Here the contents could be written but the metadata could not. That must fail the requests that
// write only metadata and also a save and a create, whose files carry addresses too.
TEST_F(FaultTest, FailedMetadataWritesAreErrors) {
  faults.failSetAttributes = true;
  testing::internal::CaptureStderr();
  EXPECT_EQ(exchange(req::osfileWriteInfo(":0.$.OLD", 1, 2, 8)), kDiscError);
  std::string console = testing::internal::GetCapturedStderr();
  EXPECT_NE(console.find("Oxbel: error: "), std::string::npos);
  EXPECT_NE(console.find(old), std::string::npos) << console;
  EXPECT_EQ(exchange(req::osfileWriteAttributes(":0.$.OLD", 8)), kDiscError);
  EXPECT_EQ(save(":0.$.NEW", bytesOf("n")), kDiscError);
  EXPECT_EQ(exchange(req::osfileCreate(":0.$.NEW", 0, 0, 1)), kDiscError);
  // The sidecar still holds the words from SetUp, not the 1, 2 and 8 of the refused write.
  EXPECT_EQ(readFile(old + ".lea"), wordsOf({0x1900, 0x1900, 0}));
}

// The fault leaves the file in place when it should be removed. The client must hear of it, and
// the console message must name the host file; the sidecar has to survive along with the file.
TEST_F(FaultTest, ADeleteThatLeavesTheFileIsAnError) {
  faults.removeNothing = true;
  testing::internal::CaptureStderr();
  EXPECT_EQ(exchange(req::osfileDelete(":0.$.OLD")), kDiscError);
  EXPECT_NE(testing::internal::GetCapturedStderr().find(old), std::string::npos);
  expectOldWhole();
}

TEST_F(FaultTest, FailedOptionFileWritesAreErrorsAndChangeNothing) {
  faults.replaceError = EACCES;
  EXPECT_EQ(exchange(req::osfscOption(4, 1)), kDiscError);
  // The session must read as if the option had not been sent. The expected bytes come out as "data
  // 00 24 00 24 03", '$' being 0x24.
  EXPECT_EQ(exchange(req::readSession()), dataOf(Bytes{0, '$', 0, '$', 3}));
  EXPECT_EQ(exchange(req::osfscOption(9, 1)), "empty");  // the scheme in force: nothing to write
}

TEST(Faults, AFailedSchemeChangeRenamesNothing) {
  Rig rig;
  Faults& faults = rig.faults();
  // The setting, the FnTrans file and a host name without the "_do" prefix are all in place before
  // the session starts, so the volume is served under its old scheme until option 9 asks for
  // scheme 1.
  rig.settings.lowestScheme = 0;
  writeFile(rig.volumesDir() + "/OxBoot/FnTrans", Bytes{0});
  writeFile(rig.drive("OxBoot", 0) + "/[X", "x");
  rig.startSession();
  faults.replaceError = EIO;
  EXPECT_EQ(describe(rig.exchange(req::osfscOption(9, 1))), kDiscError);
  EXPECT_EQ(readFile(rig.drive("OxBoot", 0) + "/[X"), bytesOf("x"));
  // The catalogue must go on reporting the old names: had the session moved to the new scheme
  // while the files kept their names, the two would disagree.
  EXPECT_NE(describe(rig.exchange(req::osfscCatalogue(0))).find("(old host names)"),
            std::string::npos);
}

// Real host failures, without injection.

TEST(HostFaults, ANameTooLongForTheHostIsABadFilename) {
  Rig rig;
  rig.startSession();
  std::string spec = ":0.$." + std::string(300, 'N');
  EXPECT_EQ(describe(rig.exchange(req::osfileSave(spec, 0, 0, {'n'}))), errorOf(kBadFilename));
  EXPECT_EQ(describe(rig.exchange(req::osfindOpenOutput(spec))), errorOf(kBadFilename));
  EXPECT_EQ(describe(rig.exchange(req::osargsReadExtent(160))), kNoChannel);

  // A host name that fits while its sidecar's does not: the host cannot hold the file with its
  // addresses, and a save or create of it leaves nothing behind.
  long max = pathconf(rig.drive("OxBoot", 0).c_str(), _PC_NAME_MAX);
  // pathconf gives -1 when there is no limit or it fails; the subtraction below would then wrap to
  // a huge size_t.
  ASSERT_GT(max, 6);
  // With a limit of 255 the name has 249 letters. "_do" makes it 252, which fits, but ".lea" makes
  // the sidecar 256, one byte too long.
  std::string name(static_cast<size_t>(max) - 6, 'S');
  spec = ":0.$." + name;
  testing::internal::CaptureStderr();
  EXPECT_EQ(describe(rig.exchange(req::osfileSave(spec, 0, 0, {'s'}))), errorOf(kBadFilename));
  EXPECT_EQ(describe(rig.exchange(req::osfileCreate(spec, 0, 0, 1))), errorOf(kBadFilename));
  testing::internal::GetCapturedStderr();
  EXPECT_FALSE(exists(hostFile(rig, name)));
  EXPECT_EQ(describe(rig.exchange(req::osfindOpenOutput(spec))), errorOf(kBadFilename));
  EXPECT_FALSE(exists(hostFile(rig, name)));
  // Such a file can come from elsewhere; a catalogue write to it is refused the same way and
  // leaves it in place.
  writeFile(hostFile(rig, name), "");
  testing::internal::CaptureStderr();
  EXPECT_EQ(describe(rig.exchange(req::osfileWriteInfo(spec, 1, 2, 0))), errorOf(kBadFilename));
  testing::internal::GetCapturedStderr();
  EXPECT_TRUE(exists(hostFile(rig, name)));
}

TEST(HostFaults, ASaveIntoADirectoryThatRefusesWrites) {
  if (geteuid() == 0) GTEST_SKIP() << "permissions do not stop root; see FaultTest";
  Rig rig;
  std::string path = hostFile(rig, "OLD");
  writeFile(path, "old contents");
  rig.startSession();
  // Without write permission on the directory no entry can be made, renamed or removed in it,
  // though the file itself stays writable.
  ASSERT_EQ(chmod(rig.drive("OxBoot", 0).c_str(), 0555), 0);
  std::string reply = describe(rig.exchange(req::osfileSave(":0.$.OLD", 0, 0, bytesOf("new"))));
  // The permission comes back before the checks, since entries in a directory left at 0555 could
  // not be removed by an ordinary user. The reply is kept in a string until then.
  chmod(rig.drive("OxBoot", 0).c_str(), 0755);
  EXPECT_EQ(reply, kDiscError);
  EXPECT_EQ(readFile(path), bytesOf("old contents"));
}

TEST(HostFaults, ASaveWhoseWriteFailsPartWayLeavesTheOldFileWhole) {
  Rig rig;
  std::string path = hostFile(rig, "OLD");
  writeFile(path, "old contents");
  rig.startSession();
  // In a child: the file size limit stops the write after 4 KB with EFBIG.
  ProgramResult result = runInChild([&] {
    // The default action of SIGXFSZ ends the process. Ignored, it lets the write return an error
    // that the server can report.
    signal(SIGXFSZ, SIG_IGN);
    // Only the soft limit is lowered. It holds for the whole process, which is why the save runs
    // in a child and the checks of the file run outside it.
    rlimit limit = {4096, RLIM_INFINITY};
    // Exit code 2 sets a limit that could not be put in place apart from a wrong reply, which
    // gives 1.
    if (setrlimit(RLIMIT_FSIZE, &limit) != 0) _exit(2);
    std::string reply =
        describe(rig.exchange(req::osfileSave(":0.$.OLD", 0, 0, Bytes(100000, 'n'))));
    std::printf("%s", reply.c_str());
    _exit(reply == kDiscError ? 0 : 1);
  });
  EXPECT_EQ(result.exitCode, 0) << result.out << result.err;
  EXPECT_NE(result.err.find(path), std::string::npos) << result.err;
  EXPECT_EQ(readFile(path), bytesOf("old contents"));
  // OLD was written without a sidecar, so its own name is the only one expected; a partly written
  // new file would show up here.
  EXPECT_EQ(namesIn(rig.drive("OxBoot", 0)), std::set<std::string>{"_doOLD"});
}

TEST(HostFaults, AFifoWhereARequestReadsAFileIsRefusedAndHoldsUpNothing) {
  Rig rig;
  const std::string drive = rig.drive("OxBoot", 0);
  writeFile(drive + "/_doMETA", "data");
  rig.makeVolume("GAMES");
  for (const std::string& path :
       {drive + "/_doPIPE", drive + "/_doMETA.lea", rig.volumesDir() + "/GAMES/BootOpt"})
    ASSERT_EQ(mkfifo(path.c_str(), 0666), 0) << path;
  rig.startSession();
  // The reply for a file that is not found: unset addresses, no length, no attributes, then type
  // 0.
  const std::string missing = wordData({0xDEADDEAD, 0xDEADDEAD, 0, 0}) + " | byte 0";
  const struct {
    Frames request;
    std::string reply;
  } cases[] = {
      {req::osfileLoad(":0.$.PIPE"), kDiscError},
      {req::osfindOpenInput(":0.$.PIPE"), kDiscError},
      {req::osfindOpenUpdate(":0.$.PIPE"), kDiscError},
      {req::copy(":0.$.PIPE", ":0.$.COPY"), errorOf(kCantOpenInput)},
      // A sidecar that cannot be read leaves the file's metadata unknown: it is not found.
      {req::osfileReadInfo(":0.$.META"), missing},
      {req::osfileLoad(":0.$.META"), missing},
      // An option file that is no file counts as absent.
      {req::vol("GAMES"), textOf("Volume changed to 'GAMES'\r\n") + " | byte 1"},
      {req::readSession(), dataOf(Bytes{0, '$', 0, '$', 3})},
  };
  // In a child, so that an open waiting for a writer to come fails the test instead of holding
  // it up.
  ProgramResult result = runInChild(
      [&] {
        for (const auto& c : cases) {
          std::printf("%s\n", describe(rig.exchange(c.request)).c_str());
          // Each line is pushed out at once, so if a request hangs and the child is stopped, the
          // output shows which replies came before it.
          std::fflush(stdout);
        }
      },
      5);
  EXPECT_FALSE(result.timedOut);
  std::string expected;
  for (const auto& c : cases) expected += c.reply + "\n";
  EXPECT_EQ(result.out, expected);
  std::string err = result.err;
  // A long message is broken into lines that each begin with "Oxbel: ". Putting a space in place
  // of the newline and that prefix, eight characters in all, joins it again so that the search
  // below can match across a break.
  for (size_t at; (at = err.find("\nOxbel: ")) != std::string::npos;) err.replace(at, 8, " ");
  EXPECT_NE(err.find("Cannot read '" + drive + "/_doPIPE': not a regular file"), std::string::npos)
      << err;
}

TEST(ProgramExit, DirtyChannelsReachTheHostOnSigterm) {
  TempDir dir;
  for (const char* volume : {"volumes/OxBoot/0", "volumes/OxBoot/2", "quicky/_/0", "quicky/_/2"})
    writeFile(dir.path() + "/" + volume + "/.keep", "");
  // Port 0 lets the system pick a free port, so the test has to read the real one from the
  // program's output.
  writeFile(dir.path() + "/oxbel.cnf", "LinkDevice tcp:127.0.0.1:0\nVolumePath " + dir.path() +
                                           "/volumes\nQuickyPath " + dir.path() +
                                           "/quicky\nDefaultVolume OxBoot\n");
  std::string host = dir.path() + "/volumes/OxBoot/0/_doOUT";
  // Cleared only after the last step of the callback, so a callback that never runs fails the test
  // as well.
  std::string failure = "not run";
  Bytes beforeSignal;
  ProgramResult result = runProgram(
      {}, dir.path(), 30,
      [&](pid_t pid, const std::string& out) {
        const std::string label = "Link device              : tcp:127.0.0.1:";
        size_t at = out.find(label);
        try {
          if (at == std::string::npos) throw ClientError("no link device line");
          std::string port = out.substr(at + label.size(), out.find('\n', at) - at - label.size());
          FdTransport transport(connectTcp("127.0.0.1", port), 10000);
          Client client(transport);
          sendRequest(client, req::openSession());
          client.readReply();
          sendRequest(client, req::osfindOpenOutput(":0.$.OUT"));
          Reply opened = client.readReply();
          if (!opened.isByte() || opened.byte() != 160) throw ClientError("open failed");
          for (uint8_t b : bytesOf("kept")) {
            sendRequest(client, req::osbput(160, b));
            if (!client.readReply().isEmpty()) throw ClientError("write failed");
          }
          // The open for output has already made the host file, empty. Reading it before the
          // signal proves that "kept" was still only in the channel, and so that the exit wrote
          // it.
          beforeSignal = readFile(host);
          failure.clear();
        } catch (const std::exception& e) {
          failure = e.what();
        }
        // Reached on success and after an exception alike, as the catch above keeps errors inside
        // the callback; the program is told to stop either way.
        kill(pid, SIGTERM);
      },
      "Serving");
  EXPECT_EQ(failure, "");
  EXPECT_EQ(beforeSignal, Bytes());
  EXPECT_FALSE(result.timedOut);
  EXPECT_EQ(result.exitCode, 0) << result.out << result.err;
  EXPECT_EQ(readFile(host), bytesOf("kept"));
}

}  // namespace
}  // namespace oxbel::test
