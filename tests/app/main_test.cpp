#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "common/Version.h"
#include "tests/support/ProgramDir.h"

namespace oxbel::test {
namespace {

const char kServing[] = "Serving (press any key to exit) ...\n\n";
const char kExiting[] = "Exiting ...\n\n";

TEST(MainProgram, UnpackOnlyStartsTheServerAndExits) {
  ProgramDir dir;
  ProgramResult result = dir.run({"-x"});
  EXPECT_EQ(result.exitCode, 0);
  EXPECT_EQ(result.err, "");
  EXPECT_EQ(result.out, kBanner + settingsLines() + "\n" + kExiting);
}

TEST(MainProgram, UsageErrorsComeBeforeTheConfiguration) {
  struct Case {
    std::vector<std::string> args;
    std::string message;
  };
  const std::vector<Case> cases = {
      {{"-xy"}, "syntax: -x, used: -xy"},
      {{"-x", "-x-"}, "syntax: -x, used: -x-"},
      {{"-y"}, "unknown option: -y"},
      {{"-"}, "unknown option: -"},
      {{"-X"}, "unknown option: -X"},
      {{"volume"}, "please use <volume name>@<disc image file>"},
      {{"@image.ssd"}, "please use <volume name>@<disc image file>"},
      {{""}, "please use <volume name>@<disc image file>"},
      {{"A@a.ssd", "B@b.ssd"}, "superfluous argument: B@b.ssd"},
      {{"A@a.ssd", "-x", "plain"}, "superfluous argument: plain"},
      // The volume is a directory of the volumes directory, never a path beside or below it.
      {{"-x", "../outside@image.ssd"}, "not a volume name: ../outside"},
      {{"a/b@image.ssd"}, "not a volume name: a/b"},
      {{"/@image.ssd"}, "not a volume name: /"},
      {{".@image.ssd"}, "not a volume name: ."},
      {{"..@"}, "not a volume name: .."},
      // Arguments are looked at in order: the first fault is the one reported.
      {{"-y", "-xy"}, "unknown option: -y"},
  };
  // No configuration file: a usage error ends the program before it is looked for.
  ProgramDir dir(nullptr, false);
  for (const Case& c : cases) {
    ProgramResult result = dir.run(c.args);
    EXPECT_EQ(result.exitCode, 1) << c.message;
    EXPECT_EQ(result.err, "Oxbel: usage error: " + c.message + "\n\n" + kUsage) << c.message;
    EXPECT_EQ(result.out, kBanner) << c.message;
  }
}

TEST(MainProgram, HelpAndVersionAreAnsweredBeforeTheBannerAndTheConfiguration) {
  // No configuration file and no volumes: nothing but the answer may happen.
  ProgramDir dir(nullptr, false);
  for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
           {"--help"}, {"-h"}, {"-y", "--help"}, {"-x", "A@a.ssd", "-h"}}) {
    ProgramResult result = dir.run(args);
    EXPECT_EQ(result.exitCode, 0) << args.back();
    EXPECT_EQ(result.err, "") << args.back();
    EXPECT_TRUE(result.out.starts_with("Usage: oxbel [-x] [--config FILE]")) << result.out;
    EXPECT_NE(result.out.find("\nExit status:\n"), std::string::npos) << result.out;
  }
  ProgramResult version = dir.run({"--version"});
  EXPECT_EQ(version.exitCode, 0);
  EXPECT_EQ(version.out, "oxbel " + std::string(kVersion) + "\n");
  EXPECT_EQ(version.err, "");
  // The file of --config is a file name, whatever it looks like.
  ProgramResult named = dir.run({"--config", "--help", "-x"});
  EXPECT_EQ(named.exitCode, 1);
  EXPECT_EQ(named.err, "Oxbel: fatal error: cannot open file '--help'\n\n");
}

TEST(MainProgram, ConfigNamesTheConfigurationFile) {
  ProgramDir dir(nullptr);
  std::filesystem::create_directory(dir.path() + "/etc");
  writeFile(dir.path() + "/etc/other.cnf", std::string("QFSFSNr 7\n"));
  for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
           {"--config", "etc/other.cnf", "-x"}, {"-x", "--config=etc/other.cnf"}}) {
    ProgramResult result = dir.run(args);
    EXPECT_EQ(result.exitCode, 0) << result.err;
    EXPECT_EQ(result.out, kBanner + settingsLines("7") + "\n" + kExiting);
  }
  // Its faults name the file given.
  writeFile(dir.path() + "/etc/bad.cnf", std::string("QFSFSNr 0\n"));
  ProgramResult bad = dir.run({"--config", "etc/bad.cnf", "-x"});
  EXPECT_EQ(bad.exitCode, 1);
  EXPECT_EQ(bad.err,
            "Oxbel: error in line 1 of 'etc/bad.cnf' :\n"
            "Oxbel: fatal error: number must be in range [1..255]\n\n");
  ProgramResult missing = dir.run({"--config=etc/none.cnf", "-x"});
  EXPECT_EQ(missing.exitCode, 1);
  EXPECT_EQ(missing.err, "Oxbel: fatal error: cannot open file 'etc/none.cnf'\n\n");
  for (const char* arg : {"--config", "--config="}) {
    ProgramResult usage = dir.run({"-x", arg});
    EXPECT_EQ(usage.exitCode, 1) << arg;
    EXPECT_EQ(usage.err, "Oxbel: usage error: --config needs the name of a configuration file\n\n" +
                             std::string(kUsage))
        << arg;
  }
}

TEST(MainProgram, AVolumeArgumentWithoutAFileUnpacksNothing) {
  ProgramDir dir;
  ProgramResult alone = dir.run({"-x", "Games@"});
  EXPECT_EQ(alone.exitCode, 0);
  EXPECT_EQ(alone.out, kBanner + settingsLines() + "\n" + kExiting);
  // A later volume argument takes its place rather than being superfluous; its image is
  // missing, which the unpacker reports, so the run ends with status 1.
  ProgramResult replaced = dir.run({"Games@", "-x", "Other@image.ssd"});
  EXPECT_EQ(replaced.exitCode, 1);
  EXPECT_EQ(replaced.out, kBanner + settingsLines() + "\nUnpacking ...\n\n" + kExiting);
}

TEST(MainProgram, AFailedStartEndsWithStatusOneWithoutServing) {
  struct Case {
    const char* file;
    std::string err;
  };
  const std::vector<Case> cases = {
      {"QuickyPath nowhere\nLinkDevice tcp:127.0.0.1:0\n",
       "Oxbel: error: Quicky volume at 'nowhere/_' absent or invalid\n\n"},
      {"DefaultVolume Missing\nLinkDevice tcp:127.0.0.1:0\n",
       "Oxbel: error: Default volume at 'volumes/Missing' absent or invalid\n\n"},
  };
  for (const Case& c : cases) {
    ProgramDir dir(c.file);
    // Not -x: the program would serve, and unpack first, if the start succeeded.
    ProgramResult result = dir.run({"Games@image.ssd"}, 10);
    EXPECT_FALSE(result.timedOut) << c.file;
    EXPECT_EQ(result.exitCode, 1) << c.file;
    EXPECT_EQ(result.err, c.err) << c.file;
    EXPECT_EQ(result.out.find("Unpacking"), std::string::npos) << c.file;
    EXPECT_EQ(result.out.find("Serving"), std::string::npos) << c.file;
    EXPECT_TRUE(result.out.ends_with("\n" + std::string(kExiting))) << c.file;
  }
}

// The port that the settings line "Link device : tcp:127.0.0.1:PORT" names.
int boundPort(const std::string& out) {
  const std::string label = "Link device              : tcp:127.0.0.1:";
  size_t at = out.find(label);
  if (at == std::string::npos) return -1;
  return std::stoi(out.substr(at + label.size()));
}

// A client connection to the program's link on the loopback address.
class LinkClient {
 public:
  explicit LinkClient(int port) {
    fd_ = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    connected_ = connect(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
  }
  ~LinkClient() { close(fd_); }
  bool connected() const { return connected_; }
  void send(const std::vector<uint8_t>& bytes) {
    ASSERT_EQ(::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL),
              static_cast<ssize_t>(bytes.size()));
  }

 private:
  int fd_ = -1;
  bool connected_ = false;
};

TEST(MainProgram, ATerminationSignalEndsServing) {
  struct Case {
    const char* what;
    int signal;
    // Bytes a client sends before the signal; a part of a frame keeps the link waiting.
    std::vector<uint8_t> sent;
    bool connect;
  };
  const std::vector<Case> cases = {
      {"SIGTERM while idle", SIGTERM, {}, false},
      {"SIGINT while idle", SIGINT, {}, false},
      {"SIGTERM with a client connected", SIGTERM, {}, true},
      {"SIGTERM inside a frame", SIGTERM, {0x55}, true},
  };
  for (const Case& c : cases) {
    ProgramDir dir("LinkDevice tcp:127.0.0.1:0\nLinkTimeout 60\n");
    bool connected = !c.connect;
    ProgramResult result = runProgram(
        {}, dir.path(), 20,
        [&](pid_t pid, const std::string& out) {
          if (c.connect) {
            LinkClient client(boundPort(out));
            connected = client.connected();
            if (!c.sent.empty()) client.send(c.sent);
            // Time for the server to take the connection and start waiting for the frame.
            std::this_thread::sleep_for(std::chrono::milliseconds(300));
            kill(pid, c.signal);
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
          } else {
            kill(pid, c.signal);
          }
        },
        kServing);
    EXPECT_TRUE(connected) << c.what;
    EXPECT_FALSE(result.timedOut) << c.what;
    EXPECT_EQ(result.exitCode, 0) << c.what;
    EXPECT_EQ(result.err, "") << c.what;
    EXPECT_GT(boundPort(result.out), 0) << c.what;
    std::string linkDevice = "tcp:127.0.0.1:" + std::to_string(boundPort(result.out));
    std::string settings = settingsLines("92", "0x378", "OxBoot", "volumes", "quicky", linkDevice);
    EXPECT_EQ(result.out.substr(0, kBanner.size() + settings.size()), kBanner + settings) << c.what;
    EXPECT_TRUE(result.out.ends_with(std::string("\n") + kServing + kExiting)) << c.what;
  }
}

TEST(MainProgram, AFatalProblemWhileServingEndsWithExitCodeOne) {
  ProgramDir dir("LinkDevice tcp:127.0.0.1:0\n");
  ProgramResult result = runProgram(
      {}, dir.path(), 20,
      [](pid_t, const std::string& out) {
        LinkClient client(boundPort(out));
        // Request 255 from a client of version 1.00, below the lowest the server accepts.
        client.send({0x55, 2, 255, 100});
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
      },
      kServing);
  EXPECT_FALSE(result.timedOut);
  EXPECT_EQ(result.exitCode, 1);
  EXPECT_EQ(result.err, "Oxbel: fatal error: Upgrade QFS to version 2.20 or later\n\n");
  EXPECT_EQ(result.out.find("Exiting"), std::string::npos);
}

TEST(MainProgram, ALinkDeviceThatCannotBeOpenedIsFatal) {
  // Port 1 on the loopback address needs privileges that the test may have, so an address
  // that no interface holds is used: binding to it always fails.
  ProgramDir dir("LinkDevice tcp:192.0.2.1:5050\n");
  ProgramResult result = dir.run({});
  EXPECT_EQ(result.exitCode, 1);
  EXPECT_TRUE(result.err.starts_with("Oxbel: fatal error: cannot listen at tcp:192.0.2.1:5050: "))
      << result.err;
  EXPECT_EQ(result.out, kBanner);
}

}  // namespace
}  // namespace oxbel::test
