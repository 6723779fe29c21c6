// The real program on a tcp link, killed with SIGKILL at seeded random moments while a client
// saves large files and writes them back through channels. After every kill each file holds one
// of the versions it was sent, whole, with its metadata; the next start tidies away what an
// interrupted write left, and no listing or command output ever shows such a file.
#include <gtest/gtest.h>
#include <signal.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <map>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "client/Client.h"
#include "tests/support/ProgramDir.h"

namespace oxbel::test {
namespace {

namespace fs = std::filesystem;

constexpr uint32_t kLoad = 0x1900;
constexpr uint32_t kExec = 0x8023;
constexpr int kRounds = 30;

// Version v of a file: its own length and bytes, so that a mixture of two is never whole. Its
// first byte is v's low byte.
size_t versionSize(uint32_t v) { return (1u << 20) + (v % 4) * (1u << 19); }
Bytes version(uint32_t v) {
  Bytes data(versionSize(v));
  for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<uint8_t>((i >> 8) * 7 + i + v);
  return data;
}

int boundPort(const std::string& out) {
  const std::string label = "Link device              : tcp:127.0.0.1:";
  size_t at = out.find(label);
  return at == std::string::npos ? -1 : std::stoi(out.substr(at + label.size()));
}

class KillTest : public testing::Test {
 protected:
  void SetUp() override {
    drive = dir.path() + "/volumes/OxBoot/0";
    for (const char* name : {"BIG", "CHAN"}) {
      writeFile(drive + "/_do" + name, version(0));
      writeSidecar(drive + "/_do" + name, kLoad, kExec, 0);
      sent[name].push_back(0);
    }
  }

  // What a client sees of drive 0 must not name a temporary.
  void expectNoTemporaryShown(Client& client) {
    for (const Bytes& request : {Bytes{131, 0, '$'}, Bytes{132}}) {
      client.sendFrame(request);
      if (request[0] == 132) client.sendFrame(std::string(":0.$.*"));
      Reply reply = client.readReply();
      ASSERT_TRUE(reply.isText());
      EXPECT_NE(reply.text().find("$.BIG"), std::string::npos) << reply.text();
      for (const char* shown : {"tmp", "TMP", "oxbel", " .", "$.."})
        EXPECT_EQ(reply.text().find(shown), std::string::npos) << reply.text();
    }
  }

  void expectOk(Client& client, size_t replies) {
    for (size_t i = 0; i < replies; ++i)
      if (client.readReply().isError()) throw ClientError("error reply");
  }

  // Saves and channel write-backs until the connection drops.
  void drive_(Client& client) {
    for (;;) {
      uint32_t v = ++lastVersion;
      Bytes data = version(v);
      sent["BIG"].push_back(v);
      client.sendFrame(Bytes{8, 0});
      client.sendFrame(std::string(":0.$.BIG"));
      client.sendWords({kLoad, kExec, 0, static_cast<uint32_t>(data.size())});
      client.sendFrame(data);
      expectOk(client, 2);

      v = ++lastVersion;
      data = version(v);
      client.sendFrame(Bytes{13, 0xC0});
      client.sendFrame(std::string(":0.$.CHAN"));
      Reply opened = client.readReply();
      if (!opened.isByte() || opened.byte() == 0) throw ClientError("not opened");
      uint8_t handle = opened.byte();
      client.sendFrame(Bytes{9, 3, handle});  // the extent, so that a shorter version is whole
      client.sendWords({static_cast<uint32_t>(data.size())});
      expectOk(client, 1);
      client.sendFrame(Bytes{12, 1});
      Bytes block = {handle};
      for (uint8_t b : wordsOf({0x3000, static_cast<uint32_t>(data.size()), 0})) block.push_back(b);
      client.sendFrame(block);
      client.sendFrame(data);
      expectOk(client, 2);
      sent["CHAN"].push_back(v);
      client.sendFrame(Bytes{13, 0, handle});
      expectOk(client, 1);
    }
  }

  void expectWholeVersions() {
    for (const auto& [name, versions] : sent) {
      SCOPED_TRACE(name);
      std::string path = drive + "/_do" + name;
      Bytes data = readFile(path);
      bool whole = false;
      for (uint32_t v : versions)
        whole = whole || (data.size() == versionSize(v) && !data.empty() &&
                          data[0] == static_cast<uint8_t>(v) && data == version(v));
      EXPECT_TRUE(whole) << "a version it was never sent, " << data.size() << " bytes";
      EXPECT_EQ(readFile(path + ".lea"), wordsOf({kLoad, kExec, 0}));
    }
  }

  ProgramDir dir{"LinkDevice tcp:127.0.0.1:0\nLinkTimeout 5\n"};
  std::string drive;
  std::map<std::string, std::vector<uint32_t>> sent;
  uint32_t lastVersion = 0;
};

TEST_F(KillTest, EveryKillLeavesWholeFilesAndTheNextStartTidiesUp) {
  // A write to the connection of a killed server fails instead of ending the test.
  auto oldPipe = std::signal(SIGPIPE, SIG_IGN);
  std::mt19937 random(20261222);
  std::uniform_int_distribution<int> delayMs(5, 250);
  int kills = 0;
  int temporariesTidied = 0;
  for (int round = 0; round < kRounds; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    int delay = delayMs(random);
    std::atomic<bool> killed = false;
    ProgramResult result = runProgram(
        {}, dir.path(), 60,
        [&](pid_t pid, const std::string& out) {
          // The start has tidied what the last kill left.
          for (const auto& entry : fs::directory_iterator(drive))
            EXPECT_FALSE(entry.path().filename().string().starts_with("."))
                << entry.path() << " after the start";
          FdTransport transport(connectTcp("127.0.0.1", std::to_string(boundPort(out))), 5000);
          Client client(transport);
          client.sendFrame(Bytes{255, 240});
          client.readReply();
          expectNoTemporaryShown(client);
          std::thread killer([&] {
            std::this_thread::sleep_for(std::chrono::milliseconds(delay));
            kill(pid, SIGKILL);
            killed = true;
          });
          try {
            drive_(client);
          } catch (const ClientError&) {
          }
          killer.join();
        },
        "Serving");
    ASSERT_TRUE(killed);
    EXPECT_EQ(result.signal, SIGKILL) << result.err;
    if (result.signal == SIGKILL) ++kills;
    for (const auto& entry : fs::directory_iterator(drive))
      if (entry.path().filename().string().starts_with(".")) ++temporariesTidied;
    expectWholeVersions();
    if (HasFailure()) break;
  }
  std::signal(SIGPIPE, oldPipe);
  std::printf("kill test: %d kills survived, %u versions sent, %d temporaries left to tidy\n",
              kills, lastVersion, temporariesTidied);
}

}  // namespace
}  // namespace oxbel::test
