// The request log of a short scripted session, line by line, and the log of the real program:
// on the console, and to destinations that refuse lines or take none.
#include "server/RequestLog.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <regex>
#include <string>
#include <thread>

#include "tests/support/ProgramDir.h"
#include "tests/support/Replies.h"
#include "tests/support/Requests.h"
#include "tests/support/Rig.h"

namespace oxbel::test {
namespace {

// The log's lines with the time of day and the time taken made constant.
std::string masked(const std::string& log) {
  static const std::regex stamp(R"(^\d{4}-\d\d-\d\d \d\d:\d\d:\d\d\.\d{3} )",
                                std::regex::multiline);
  static const std::regex taken(R"(, \d+\.\d{3} ms\))");
  return std::regex_replace(std::regex_replace(log, stamp, "T "), taken, ", D ms)");
}

// A server on the link "memory" whose requests are logged to a file. The log and the shared
// context are declared before the rig, so that they outlive the server.
class RequestLogTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string error;
    log_ = RequestLog::appendingTo(destination(), error);
    ASSERT_NE(log_, nullptr) << error;
    shared_.requestLog = log_.get();
    Server& server = rig.construct();
    server.shareWith(shared_);
    rig.startSession();
  }

  virtual std::string destination() const { return logPath; }
  // Ends the log as the program does at its end.
  void stopLog() { log_->stop(); }

  // Everything logged so far, with the times masked.
  std::string loggedLines() {
    rig.server().flushRequestLog();
    Bytes written = readFile(logPath);
    return masked(std::string(written.begin(), written.end()));
  }

  TempDir logDir;
  const std::string logPath = logDir.path() + "/requests.log";

 private:
  std::unique_ptr<RequestLog> log_;
  SharedVolumes shared_;

 protected:
  Rig rig;
};

TEST_F(RequestLogTest, OneLinePerRequestWithItsOutcome) {
  std::vector<Bytes> save = req::osfile(0, ":0.$.HELLO", {0x1900, 0x8023, 0, 5});
  save.push_back(bytesOf("hello"));
  rig.exchange(save);
  rig.exchange(req::osfindOpen(0x40, ":0.$.HELLO"));
  rig.exchange(req::osbget(160));
  rig.exchange(req::osargsReadPointer(160));
  rig.exchange(req::osfindOpen(0x80, ":0.$.HELLO"));
  rig.exchange(req::osfind(0, 160));
  rig.exchange(req::osfile(255, ":0.$.GONE", {}));
  rig.exchange(req::info(":0.$.*"));
  rig.exchange({{99}});
  // The client goes away after the first frame of a save.
  rig.exchange({{8, 0}});
  EXPECT_EQ(
      loggedLines(),
      "T memory open session -> byte 92 (in 2, out 1, D ms)\n"
      "T memory OSFILE save :0.$.HELLO -> data, byte 1 (in 33, out 17, D ms)\n"
      "T memory OSFIND open input :0.$.HELLO -> byte 160 (in 12, out 1, D ms)\n"
      "T memory OSBGET channel 160 -> byte 104 (in 2, out 1, D ms)\n"
      "T memory OSARGS read pointer channel 160 -> data (in 3, out 4, D ms)\n"
      "T memory OSFIND open output :0.$.HELLO -> error 194 Open (in 12, out 6, D ms)\n"
      "T memory OSFIND close channel 160 -> empty (in 3, out 0, D ms)\n"
      "T memory OSFILE load :0.$.GONE -> data, byte 0 (in 11, out 17, D ms)\n"
      "T memory *INFO :0.$.* -> text (in 7, out 40, D ms)\n"
      "T memory request 99 -> no reply (in 1, out 0, D ms)\n"
      "T memory OSFILE save -> abandoned: the client sent no more data (in 2, out 0, D ms)\n");
}

// Many times more requests than the log's queue holds, whose records wrap round it at every
// place: every line arrives whole and in order.
TEST_F(RequestLogTest, ABusyLinkLosesNoLine) {
  writeFile(hostFile(rig, "DATA"), bytesOf("x"));
  rig.exchange(req::osfindOpen(0x40, ":0.$.DATA"));
  constexpr int kRequests = 20000;
  for (int i = 0; i < kRequests; ++i) rig.exchange(req::osargsReadPointer(160));
  const std::string lines = loggedLines();
  const std::string line = "T memory OSARGS read pointer channel 160 -> data (in 3, out 4, D ms)\n";
  const size_t first = lines.find(line);
  ASSERT_NE(first, std::string::npos) << lines.substr(0, 500);
  std::string expected;
  for (int i = 0; i < kRequests; ++i) expected += line;
  EXPECT_TRUE(lines.compare(first, std::string::npos, expected) == 0);
}

// The console's messages with each one's wrapped lines joined again.
std::string unwrapped(const std::string& err) {
  static const std::regex continuation(R"(\nOxbel: (?!error: |fatal error: ))");
  return std::regex_replace(err, continuation, " ");
}

// A log on a device that refuses every line.
class FullLogTest : public RequestLogTest {
 protected:
  std::string destination() const override { return "/dev/full"; }
};

// Every write fails: the first failure is on the console at once with its reason and count, the
// next ones are not repeated, and the stop gives the count of all the lines lost.
TEST_F(FullLogTest, LinesThatCannotBeWrittenAreCounted) {
  testing::internal::CaptureStderr();
  // Each flush is a write of its own; the first holds the open session's line too.
  for (int i = 0; i < 4; ++i) {
    rig.exchange(req::osgbpbReadTitle());
    rig.server().flushRequestLog();
  }
  stopLog();
  const std::string failure =
      "Oxbel: error: request log '/dev/full': cannot write: No space left on device; lines lost: ";
  EXPECT_EQ(unwrapped(testing::internal::GetCapturedStderr()),
            failure + "2\n\n" + failure + "5\n\n");
}

// Runs the real program in dir, whose configuration names a tcp link at port 0 and the request
// log, plays the client with body and then ends the program with SIGTERM. The client waits
// replyTimeoutMs for a reply.
ProgramResult serveLogging(const ProgramDir& dir, const std::function<void(Client&)>& body,
                           int replyTimeoutMs = 3000) {
  return runProgram(
      {}, dir.path(), 10,
      [&](pid_t pid, const std::string& out) {
        const std::string label = "Link device              : tcp:127.0.0.1:";
        std::string port = out.substr(out.find(label) + label.size());
        port = port.substr(0, port.find('\n'));
        FdTransport transport(connectTcp("127.0.0.1", port), replyTimeoutMs);
        Client client(transport);
        body(client);
        kill(pid, SIGTERM);
      },
      "Serving");
}

TEST(RequestLog, OnGoesToTheConsoleAndNamesTheLink) {
  ProgramDir dir("LinkDevice tcp:127.0.0.1:0\nLogRequests on\n");
  ProgramResult result = serveLogging(dir, [](Client& client) {
    client.sendFrame(Bytes{255, 240});
    EXPECT_EQ(client.readReply().byte(), 92);
  });
  EXPECT_EQ(result.exitCode, 0);
  EXPECT_NE(result.out.find("Request log              : on\n"), std::string::npos) << result.out;
  std::smatch line;
  EXPECT_TRUE(std::regex_search(
      result.out, line,
      std::regex(R"(\n\d{4}-\d\d-\d\d \d\d:\d\d:\d\d\.\d{3} tcp:127\.0\.0\.1:\d+ open session )"
                 R"(-> byte 92 \(in 2, out 1, \d+\.\d{3} ms\)\n)")))
      << result.out;
}

// A FIFO could hold up the start (no reader) or the server (a reader that does not read): it is
// refused at the start, before anything is served.
TEST(RequestLog, AFifoIsRefusedAtTheStart) {
  for (const bool withReader : {false, true}) {
    ProgramDir dir("LinkDevice tcp:127.0.0.1:0\nLogRequests requests.fifo\n");
    const std::string fifo = dir.path() + "/requests.fifo";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    const int reader = withReader ? open(fifo.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC) : -1;
    ProgramResult result = runProgram({}, dir.path(), 5);
    if (reader >= 0) close(reader);
    EXPECT_FALSE(result.timedOut) << withReader;
    EXPECT_EQ(result.exitCode, 1) << withReader;
    EXPECT_EQ(unwrapped(result.err),
              "Oxbel: fatal error: cannot open the request log 'requests.fifo': it is a FIFO, not "
              "a regular file or a character device\n\n")
        << withReader;
    EXPECT_EQ(result.out.find("Serving"), std::string::npos) << withReader;
  }
}

// A terminal whose output is stopped (as by XOFF) takes no line. SIGTERM still ends the program
// at once, the channel open for output is written back, and the lines the log never took are
// counted on the console: with the link idle, and with the link held up by its full queue.
TEST(RequestLog, AStuckLogHoldsUpNeitherTheStopNorTheWriteBack) {
  for (const bool fillTheQueue : {false, true}) {
    const int terminal = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    ASSERT_GE(terminal, 0);
    ASSERT_EQ(grantpt(terminal), 0);
    ASSERT_EQ(unlockpt(terminal), 0);
    const std::string device = ptsname(terminal);
    const int stopped = open(device.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    ASSERT_GE(stopped, 0);
    ASSERT_EQ(tcflow(stopped, TCOOFF), 0);
    ProgramDir dir(("LinkDevice tcp:127.0.0.1:0\nLogRequests " + device + "\n").c_str());
    const Bytes data(800, 0x41);
    int answered = 0;
    ProgramResult result = serveLogging(
        dir,
        [&](Client& client) {
          sendRequest(client, req::openSession());
          EXPECT_EQ(client.readReply().byte(), 92);
          sendRequest(client, req::osfindOpenOutput(":0.$.DATA"));
          EXPECT_EQ(client.readReply().byte(), 160);
          sendRequest(client, req::osgbpbWrite(160, data));
          EXPECT_FALSE(client.readReply().isError());
          // Requests until the link, its queue full, answers no more.
          try {
            while (fillTheQueue && answered < 100000) {
              sendRequest(client, req::osargsReadPointer(160));
              client.readReply();
              ++answered;
            }
          } catch (const ClientError&) {
          }
          // The link is idle now, or held up, with its lines waiting for the log.
          std::this_thread::sleep_for(std::chrono::milliseconds(300));
        },
        500);
    close(stopped);
    close(terminal);
    EXPECT_FALSE(result.timedOut) << fillTheQueue;
    EXPECT_EQ(result.exitCode, 0) << fillTheQueue;
    EXPECT_EQ(readFile(dir.path() + "/volumes/OxBoot/0/_doDATA"), data) << fillTheQueue;
    std::smatch lost;
    const std::string err = unwrapped(result.err);
    // A held-up link may take in one more request once it is let go, whose reply finds the
    // client gone.
    ASSERT_TRUE(std::regex_match(err, lost,
                                 std::regex("(Oxbel: error: Request abandoned: [^\\n]*\n\n)?"
                                            "Oxbel: error: request log '" +
                                            device +
                                            "': not written within 2 seconds of the stop; "
                                            "lines lost: (\\d+)\n\n")))
        << err;
    // Every line added is counted, that request's among them.
    if (fillTheQueue) {
      EXPECT_GT(answered, 1000);
      EXPECT_GE(std::stoi(lost[2]), 3 + answered);
      EXPECT_LE(std::stoi(lost[2]), 4 + answered);
    } else {
      EXPECT_FALSE(lost[1].matched) << err;
      EXPECT_EQ(lost[2], "3");
    }
  }
}

}  // namespace
}  // namespace oxbel::test
