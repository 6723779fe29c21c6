// The request log of a short scripted session, line by line, and the log on the console of the
// real program.
#include "server/RequestLog.h"

#include <gtest/gtest.h>
#include <signal.h>

#include <regex>
#include <string>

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
    log_ = RequestLog::appendingTo(logPath, error);
    ASSERT_NE(log_, nullptr) << error;
    shared_.requestLog = log_.get();
    MyServer& server = rig.construct<MyServer>();
    server.shareWith(shared_);
    server.linkName = "memory";
    rig.startSession();
  }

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

TEST(RequestLog, OnGoesToTheConsoleAndNamesTheLink) {
  ProgramDir dir("LinkDevice tcp:127.0.0.1:0\nLogRequests on\n");
  ProgramResult result = runProgram(
      {}, dir.path(), 20,
      [](pid_t pid, const std::string& out) {
        const std::string label = "Link device              : tcp:127.0.0.1:";
        std::string port = out.substr(out.find(label) + label.size());
        port = port.substr(0, port.find('\n'));
        FdTransport transport(connectTcp("127.0.0.1", port), 3000);
        Client client(transport);
        client.sendFrame(Bytes{255, 240});
        EXPECT_EQ(client.readReply().byte(), 92);
        kill(pid, SIGTERM);
      },
      "Serving");
  EXPECT_EQ(result.exitCode, 0);
  EXPECT_NE(result.out.find("Request log              : on\n"), std::string::npos) << result.out;
  std::smatch line;
  EXPECT_TRUE(std::regex_search(
      result.out, line,
      std::regex(R"(\n\d{4}-\d\d-\d\d \d\d:\d\d:\d\d\.\d{3} tcp:127\.0\.0\.1:\d+ open session )"
                 R"(-> byte 92 \(in 2, out 1, \d+\.\d{3} ms\)\n)")))
      << result.out;
}

}  // namespace
}  // namespace oxbel::test
