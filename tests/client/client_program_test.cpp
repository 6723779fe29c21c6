#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include "tests/app/ProgramDir.h"
#include "tests/support/RunProgram.h"

namespace oxbel::test {
namespace {

const char kServing[] = "Serving (press any key to exit) ...";

int boundPort(const std::string& out) {
  const std::string label = "Link device              : tcp:127.0.0.1:";
  size_t at = out.find(label);
  if (at == std::string::npos) return -1;
  return std::stoi(out.substr(at + label.size()));
}

ProgramResult runClient(std::vector<std::string> args) {
  return runInChild([&args] {
    std::vector<char*> argv = {const_cast<char*>(OXBEL_CLIENT_PROGRAM)};
    for (std::string& arg : args) argv.push_back(arg.data());
    argv.push_back(nullptr);
    execv(OXBEL_CLIENT_PROGRAM, argv.data());
    _exit(127);
  });
}

struct Expected {
  int exitCode;
  std::string out;
  std::string err;
};

void expectRun(const std::vector<std::string>& args, const Expected& expected) {
  ProgramResult result = runClient(args);
  std::string what = args.size() > 1 ? args[1] : "no command";
  EXPECT_EQ(result.exitCode, expected.exitCode) << what << ": " << result.err;
  EXPECT_EQ(result.out, expected.out) << what;
  EXPECT_EQ(result.err, expected.err) << what;
}

TEST(ClientProgram, SpeaksToTheServerOverTcp) {
  ProgramDir dir("LinkDevice tcp:127.0.0.1:0\n");
  Bytes data(1000);
  for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<uint8_t>(i * 13);
  writeFile(dir.path() + "/elite.bin", data);
  std::string device;

  ProgramResult server = runProgram(
      {}, dir.path(), 60,
      [&](pid_t pid, const std::string& out) {
        device = "tcp:127.0.0.1:" + std::to_string(boundPort(out));
        expectRun({device, "save", dir.path() + "/elite.bin", "ELITE", "1900", "8023"},
                  {0, "", ""});
        EXPECT_EQ(readFile(dir.path() + "/volumes/OxBoot/0/_doELITE"), data);

        expectRun({device, "load", ":0.$.ELITE", dir.path() + "/back.bin"}, {0, "", ""});
        EXPECT_EQ(readFile(dir.path() + "/back.bin"), data);
        expectRun({device, "load", "$.ELITE"}, {0, std::string(data.begin(), data.end()), ""});

        expectRun({device, "info", "E*"}, {0, "$.ELITE       00001900 00008023 0003E8\n", ""});
        expectRun({device, "cat"}, {0,
                                    "Volume 'OxBoot'\n"
                                    "Drive 0             Option 3 (Exec)\n"
                                    "Dir. :0.$           Lib. :0.$\n"
                                    "\n"
                                    "    ELITE     \n",
                                    ""});

        expectRun({device, "info", "NOPE"}, {1, "", "Not found (error 214)\n"});
        expectRun({device, "delete", "NOPE"}, {1, "", "Not found (error 214)\n"});
        expectRun({device, "load", "BAD\x01"}, {1, "", "Bad filename (error 204)\n"});
        kill(pid, SIGTERM);
      },
      kServing);
  EXPECT_EQ(server.exitCode, 0) << server.err;
  EXPECT_EQ(server.err, "");

  // The server has gone: the client says so, naming the device.
  ProgramResult gone = runClient({device, "cat"});
  EXPECT_EQ(gone.exitCode, 2);
  EXPECT_EQ(gone.out, "");
  EXPECT_EQ(gone.err.rfind("oxbel-client: " + device + ": cannot connect to ", 0), 0u) << gone.err;
  EXPECT_EQ(gone.err.find('\n'), gone.err.size() - 1) << "one line";
}

TEST(ClientProgram, WrongArgumentsShowTheUsage) {
  const std::vector<std::vector<std::string>> cases = {
      {},
      {"tcp:127.0.0.1:1"},
      {"tcp:127.0.0.1:1", "frobnicate"},
      {"tcp:127.0.0.1:1", "info"},
      {"tcp:127.0.0.1:1", "rename", "A"},
      {"usb:1", "cat"},
  };
  for (const auto& args : cases) {
    ProgramResult result = runClient(args);
    std::string what = args.empty() ? "no arguments" : args.back();
    EXPECT_EQ(result.exitCode, 2) << what;
    EXPECT_NE(result.err.find("Usage: oxbel-client DEVICE COMMAND [ARGS]"), std::string::npos)
        << what;
  }
}

}  // namespace
}  // namespace oxbel::test
