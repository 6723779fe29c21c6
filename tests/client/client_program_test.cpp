#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>

#include "tests/support/ProgramDir.h"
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

// With stdoutPath, the client's standard output goes to that file instead of the captured one.
ProgramResult runClient(std::vector<std::string> args, const char* stdoutPath = nullptr) {
  return runInChild([&args, stdoutPath] {
    if (stdoutPath != nullptr) {
      int fd = open(stdoutPath, O_WRONLY);
      if (fd < 0 || dup2(fd, STDOUT_FILENO) < 0) _exit(126);
    }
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

// Each command's request and replies, through the real server, in an order where each step sees
// what the earlier ones did.
TEST(ClientProgram, EveryCommandSpeaksToTheServer) {
  ProgramDir dir("LinkDevice tcp:127.0.0.1:0\n");
  for (const char* drive : {"/volumes/GAMES/0", "/volumes/GAMES/2"})
    std::filesystem::create_directories(dir.path() + drive);
  writeFile(dir.path() + "/elite.bin", std::string("ELITE"));
  struct Case {
    std::vector<std::string> args;
    Expected expected;
  };
  const Case cases[] = {
      {{"save", dir.path() + "/elite.bin", "ELITE", "&1900", "8023"}, {0, "", ""}},
      {{"copy", "ELITE", "COPY"}, {0, "", ""}},
      {{"rename", "COPY", "NEW"}, {0, "", ""}},
      {{"access", "N*", "L"}, {0, "", ""}},
      {{"rename", "NEW", "X"}, {1, "", "Locked (error 195)\n"}},
      {{"access", "N*", "WR"}, {1, "", "Bad attribute (error 207)\n"}},
      {{"ex"},
       {0,
        "$.ELITE       00001900 00008023 000005\n"
        "$.NEW       L 00001900 00008023 000005\n",
        ""}},
      {{"count", "*"}, {0, "2 files counted, 10 bytes\n", ""}},
      {{"open"}, {0, "No files are open\n", ""}},
      {{"opt", "4", "1"}, {0, "", ""}},
      {{"opt", "9", "0"}, {1, "", "Unsupported scheme (error 203)\n"}},
      {{"cat", "0"},
       {0,
        "Volume 'OxBoot'\n"
        "Drive 0             Option 1 (Load)\n"
        "Dir. :0.$           Lib. :0.$\n"
        "\n"
        "    ELITE               NEW      L\n",
        ""}},
      {{"vols"}, {0, "\nAvailable volumes are :\n\nGAMES\nOxBoot\n\n", ""}},
      {{"vol", "games"}, {0, "Volume changed to 'GAMES'\n", ""}},
      {{"vol"}, {0, "Current volume is 'GAMES'\n", ""}},
      {{"ex", "0", "$"}, {1, "", "Not found (error 214)\n"}},
  };
  ProgramResult server = runProgram(
      {}, dir.path(), 60,
      [&](pid_t pid, const std::string& out) {
        std::string device = "tcp:127.0.0.1:" + std::to_string(boundPort(out));
        for (const Case& c : cases) {
          std::vector<std::string> args = {device};
          args.insert(args.end(), c.args.begin(), c.args.end());
          expectRun(args, c.expected);
        }
        ProgramResult help = runClient({device, "help"});
        EXPECT_EQ(help.out.rfind("  ACCESS    <wildname> (L)\n  CLOSE\n  COPY      <filename>", 0),
                  0u)
            << help.out;
        kill(pid, SIGTERM);
      },
      kServing);
  EXPECT_EQ(server.exitCode, 0) << server.err;
}

// A host file or an output that the client cannot read or write ends it with an error, never
// with success, and a save of a host file that cannot be read sends nothing.
TEST(ClientProgram, HostFailuresAreErrors) {
  ProgramDir dir("LinkDevice tcp:127.0.0.1:0\n");
  writeFile(dir.path() + "/elite.bin", std::string("ELITE"));
  const std::string full =
      "oxbel-client: cannot write the standard output: " + std::string(std::strerror(ENOSPC)) +
      "\n";
  struct Case {
    std::vector<std::string> args;
    const char* stdoutPath;
    std::string err;
  };
  const Case cases[] = {
      {{"save", dir.path(), "DIR"},
       nullptr,
       "oxbel-client: cannot read " + dir.path() + ": " + std::strerror(EISDIR) + "\n"},
      {{"load", "ELITE"}, "/dev/full", full},
      {{"cat"}, "/dev/full", full},
      {{"load", "ELITE", dir.path() + "/none/copy.bin"},
       nullptr,
       "oxbel-client: cannot write " + dir.path() + "/none/copy.bin: " + std::strerror(ENOENT) +
           "\n"},
  };
  ProgramResult server = runProgram(
      {}, dir.path(), 60,
      [&](pid_t pid, const std::string& out) {
        std::string device = "tcp:127.0.0.1:" + std::to_string(boundPort(out));
        expectRun({device, "save", dir.path() + "/elite.bin", "ELITE"}, {0, "", ""});
        for (const Case& c : cases) {
          std::vector<std::string> args = {device};
          args.insert(args.end(), c.args.begin(), c.args.end());
          ProgramResult result = runClient(args, c.stdoutPath);
          EXPECT_EQ(result.exitCode, 2) << c.args[0] << ": " << result.err;
          EXPECT_EQ(result.err, c.err) << c.args[0];
        }
        expectRun({device, "info", "DIR"}, {1, "", "Not found (error 214)\n"});
        kill(pid, SIGTERM);
      },
      kServing);
  EXPECT_EQ(server.exitCode, 0) << server.err;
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
