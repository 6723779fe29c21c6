// The program serving several BBCs at once over tcp links, driven by the client library: each
// test runs the real program, talks to it as two or three machines and ends it with SIGTERM.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <barrier>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "client/Client.h"
#include "common/ByteOrder.h"
#include "tests/support/ProgramDir.h"
#include "tests/support/Replies.h"
#include "tests/support/Requests.h"
#include "tests/support/TcpMachine.h"

namespace oxbel::test {
namespace {

const char kServing[] = "Serving (press any key to exit) ...\n\n";
const char kExiting[] = "Exiting ...\n\n";

// The configuration of n tcp links, each on a loopback address of its own and a free port.
std::string linksConfiguration(int n, const std::string& more = "") {
  std::string text;
  for (int i = 1; i <= n; ++i) text += "LinkDevice tcp:127.0.0." + std::to_string(i) + ":0\n";
  return text + more;
}

// The host and port of every "Link device" settings line, in order.
std::vector<std::pair<std::string, std::string>> linkAddresses(const std::string& out) {
  const std::string label = "Link device              : tcp:";
  std::vector<std::pair<std::string, std::string>> addresses;
  for (size_t at = out.find(label); at != std::string::npos; at = out.find(label, at + 1)) {
    size_t start = at + label.size();
    size_t colon = out.find(':', start);
    size_t end = out.find('\n', colon);
    addresses.emplace_back(out.substr(start, colon - start),
                           out.substr(colon + 1, end - colon - 1));
  }
  return addresses;
}

// One BBC on one link, by the link's address.
class Machine : public TcpMachine {
 public:
  explicit Machine(const std::pair<std::string, std::string>& address, int timeoutMs = 3000)
      : TcpMachine(address.first, address.second, timeoutMs) {}
};

std::vector<Bytes> save(const std::string& spec, const std::string& data) {
  std::vector<Bytes> frames =
      req::osfile(0, spec, {0, 0, 0x1000, 0x1000 + static_cast<uint32_t>(data.size())});
  frames.push_back(bytesOf(data));
  return frames;
}
std::vector<Bytes> readInfo(const std::string& spec) { return req::osfile(5, spec, {}); }
std::vector<Bytes> openFile(uint8_t a, const std::string& spec) { return req::osfindOpen(a, spec); }

// Runs the program with the configuration in dir, calls body with the link addresses once it
// serves, then ends it with SIGTERM.
ProgramResult serveAndStop(
    const ProgramDir& dir,
    const std::function<void(const std::vector<std::pair<std::string, std::string>>&)>& body) {
  return runProgram(
      {}, dir.path(), 60,
      [&](pid_t pid, const std::string& out) {
        body(linkAddresses(out));
        kill(pid, SIGTERM);
      },
      kServing);
}

void makeGames(const ProgramDir& dir) {
  for (const char* drive : {"0", "2"})
    std::filesystem::create_directories(dir.path() + "/volumes/GAMES/" + drive);
  writeFile(dir.path() + "/volumes/GAMES/0/_doELITE", std::string("elite"));
}

TEST(SeveralLinks, EachMachineHasItsOwnSessionAndRequestsInterleave) {
  ProgramDir dir(linksConfiguration(3).c_str());
  makeGames(dir);
  ProgramResult result = serveAndStop(dir, [](const auto& links) {
    ASSERT_EQ(links.size(), 3u);
    Machine a(links[0]), b(links[1]), c(links[2]);
    for (Machine* m : {&a, &b, &c}) EXPECT_EQ(m->openSession(), "byte 92");
    // *VOL and the drive and directory of one machine move no other.
    EXPECT_EQ(a.ask({{135}, bytesOf("GAMES")}, 2), "text Volume changed to 'GAMES'\r\n | byte 1");
    EXPECT_EQ(b.ask({{254, 2, 'W', 2, 'L'}}), "byte 3");
    EXPECT_EQ(a.ask({{253}}), "data 00 24 00 24 03");
    EXPECT_EQ(b.ask({{253}}), "data 02 57 02 4c 03");
    EXPECT_EQ(c.ask({{253}}), "data 00 24 00 24 03");
    // Requests of the three, one after the other, each answered from its own volume.
    for (int round = 0; round < 20; ++round) {
      EXPECT_EQ(a.ask(readInfo(":0.$.ELITE"), 2),
                wordData({0xDEADDEAD, 0xDEADDEAD, 5, 0}) + " | byte 1");
      EXPECT_EQ(c.ask(readInfo(":0.$.ELITE"), 2),
                wordData({0xDEADDEAD, 0xDEADDEAD, 0, 0}) + " | byte 0");
      EXPECT_EQ(b.ask({{135}, bytesOf("")}, 2), "text Current volume is 'OxBoot'\r\n | byte 0");
    }
  });
  EXPECT_FALSE(result.timedOut);
  EXPECT_EQ(result.exitCode, 0);
  EXPECT_EQ(result.err, "");
  // The start-up lines list every link.
  EXPECT_EQ(linkAddresses(result.out).size(), 3u) << result.out;
  EXPECT_TRUE(result.out.ends_with(std::string("\n") + kServing + kExiting));
}

TEST(SeveralLinks, AWriterHasAFileAloneAcrossMachines) {
  ProgramDir dir(linksConfiguration(3).c_str());
  ProgramResult result = serveAndStop(dir, [](const auto& links) {
    Machine a(links[0]), b(links[1]), c(links[2]);
    for (Machine* m : {&a, &b, &c}) EXPECT_EQ(m->openSession(), "byte 92");
    EXPECT_EQ(a.ask(openFile(0x80, ":0.$.DATA")), "byte 160");
    // Open for output on one machine: every other way in is "Open".
    EXPECT_EQ(b.ask(openFile(0x40, ":0.$.DATA")), "error 194 Open");
    EXPECT_EQ(b.ask(openFile(0xC0, ":0.$.DATA")), "error 194 Open");
    EXPECT_EQ(c.ask(save(":0.$.DATA", "new")), "error 194 Open");
    EXPECT_EQ(c.ask(req::osfile(6, ":0.$.DATA", {}), 1), "error 194 Open");
    // Closed, any number of machines may read it, and then none may write it.
    EXPECT_EQ(a.ask(req::osfind(0, 160)), "empty");
    EXPECT_EQ(b.ask(openFile(0x40, ":0.$.DATA")), "byte 160");
    EXPECT_EQ(c.ask(openFile(0x40, ":0.$.DATA")), "byte 160");
    EXPECT_EQ(a.ask(openFile(0x40, ":0.$.DATA")), "byte 160");
    EXPECT_EQ(a.ask(openFile(0x80, ":0.$.DATA")), "error 194 Open");
    EXPECT_EQ(a.ask(openFile(0xC0, ":0.$.data")), "error 194 Open");
    // Channel numbers belong to each machine: a's channel 160 is not b's.
    EXPECT_EQ(b.ask(req::osfind(0, 160)), "empty");
    EXPECT_EQ(c.ask(req::osfind(0, 160)), "empty");
    EXPECT_EQ(a.ask(openFile(0xC0, ":0.$.DATA")), "error 194 Open");
    EXPECT_EQ(a.ask(req::osfind(0, 160)), "empty");
    EXPECT_EQ(c.ask(openFile(0xC0, ":0.$.DATA")), "byte 160");
  });
  EXPECT_FALSE(result.timedOut);
  EXPECT_EQ(result.exitCode, 0);
  EXPECT_EQ(result.err, "");
}

TEST(SeveralLinks, OneMachineStalledOrGoneDelaysNoOther) {
  ProgramDir dir(linksConfiguration(2, "LinkTimeout 30\n").c_str());
  ProgramResult result = serveAndStop(dir, [&](const auto& links) {
    Machine a(links[0]), b(links[1], 1000);
    EXPECT_EQ(a.openSession(), "byte 92");
    EXPECT_EQ(b.openSession(), "byte 92");
    // a stops inside a frame for far longer than b's requests may take (b's client gives up
    // after one second); b is served meanwhile.
    a.sendRaw({0x55, 2, 253});
    for (int i = 0; i < 50; ++i) {
      std::string name = ":0.$.F" + std::to_string(i % 5);
      ASSERT_EQ(b.ask(save(name, "contents " + std::to_string(i)), 2),
                wordData({0, 0, 10 + (i >= 10 ? 1u : 0u), 0}) + " | byte 1");
    }
    // a finishes its frame and is answered as if nothing had happened.
    a.sendRaw({0});
    EXPECT_EQ(a.ask({}, 1), "data 00 24 00 24 03");
    // A machine that goes away in the middle of a save changes nothing; the other's save of
    // the same file is whole.
    {
      Machine gone(links[0]);
      EXPECT_EQ(gone.openSession(), "byte 92");
      std::vector<Bytes> frames = save(":0.$.SHARED", std::string(1000, 'x'));
      frames.pop_back();
      gone.sendFrames(frames);
      // The data frame's header, 1000 bytes long, and ten of them.
      gone.sendRaw({0x55, 0, 0xE8, 0x03, 0x00, 'x', 'x', 'x', 'x', 'x', 'x', 'x', 'x', 'x', 'x'});
    }
    EXPECT_EQ(b.ask(save(":0.$.SHARED", "whole"), 2), wordData({0, 0, 5, 0}) + " | byte 1");
    Machine again(links[0]);
    EXPECT_EQ(again.openSession(), "byte 92");
    EXPECT_EQ(again.ask(req::osfile(255, ":0.$.SHARED", {0x2000, 0, 0, 0}), 3),
              wordData({0, 0, 5, 0}) + " | byte 1 | data 77 68 6f 6c 65");
  });
  EXPECT_FALSE(result.timedOut);
  EXPECT_EQ(result.exitCode, 0);
  EXPECT_EQ(readFile(dir.path() + "/volumes/OxBoot/0/_doSHARED"), bytesOf("whole"));
  // The console names the link whose request was abandoned.
  std::string first = linkAddresses(result.out).at(0).first;
  EXPECT_NE(result.err.find("Oxbel: error: tcp:" + first + ":"), std::string::npos) << result.err;
  EXPECT_NE(result.err.find("Request abandoned"), std::string::npos) << result.err;
}

// One save of a race: its data names the machine and the round, and its length and addresses
// follow from them, so that a file read back shows whether its data and metadata are of one
// save. Machine 0, round 0 is the file the race starts from.
struct RaceSave {
  uint32_t machine = 0;
  uint32_t round = 0;

  uint32_t load() const { return 0x10000000 * (machine + 1) + round; }
  uint32_t exec() const { return load() ^ 0xFFFF; }
  Bytes data() const {
    Bytes data(20 + (round * 61 + machine * 997) % 4000, static_cast<uint8_t>('a' + machine));
    const std::string header = std::to_string(machine) + " " + std::to_string(round) + ";";
    std::copy(header.begin(), header.end(), data.begin());
    return data;
  }
  std::vector<Bytes> request(const std::string& spec) const {
    return req::osfileSave(spec, load(), exec(), data());
  }
  std::string saved() const {
    return wordData({load(), exec(), static_cast<uint32_t>(data().size()), 0}) + " | byte 1";
  }
  // The save whose data this is, when it is one whole.
  static std::optional<RaceSave> of(const Bytes& data) {
    RaceSave save;
    if (std::sscanf(std::string(data.begin(), data.end()).c_str(), "%u %u;", &save.machine,
                    &save.round) != 2 ||
        save.data() != data)
      return std::nullopt;
    return save;
  }
};

// Empty when data and its metadata are those of one save; otherwise what they are.
std::string mixedPair(const Bytes& data, uint32_t load, uint32_t exec, uint32_t length) {
  const std::optional<RaceSave> save = RaceSave::of(data);
  if (save && save->load() == load && save->exec() == exec && length == data.size()) return "";
  char text[120];
  std::snprintf(text, sizeof text, "data of %zu bytes \"%.12s\" with load %08x exec %08x length %u",
                data.size(), std::string(data.begin(), data.end()).c_str(), load, exec, length);
  return text;
}

TEST(SeveralLinks, OfMachinesSavingOneFileAtOnceOneSaveWinsWholeAndReadersSeeNoMix) {
  constexpr uint32_t kRounds = 200;
  ProgramDir dir(linksConfiguration(3).c_str());
  // The second machine reaches the same host file through another volume, drive and spelling.
  std::filesystem::create_directory_symlink("OxBoot", dir.path() + "/volumes/ALIAS");
  const std::string host = dir.path() + "/volumes/OxBoot/0/_doRACE";
  std::vector<std::string> saveFailures, mixedOnDisc, mixedRead;
  int reads = 0;
  ProgramResult result = serveAndStop(dir, [&](const auto& links) {
    Machine a(links[0]), b(links[1]), reader(links[2]);
    for (Machine* m : {&a, &b, &reader}) ASSERT_EQ(m->openSession(), "byte 92");
    ASSERT_EQ(b.ask({{135}, bytesOf("ALIAS")}, 2), "text Volume changed to 'ALIAS'\r\n | byte 1");
    ASSERT_EQ(a.ask(RaceSave{}.request(":0.$.RACE"), 2), RaceSave{}.saved());

    std::atomic<bool> racing{true};
    std::thread reading([&] {
      while (racing.load()) {
        const std::vector<Reply> got = reader.load(":0.$.Race");
        ++reads;
        const std::string mixed =
            got.size() == 3 && got[0].data.size() == 16
                ? mixedPair(got[2].data, got[0].word(0), got[0].word(1), got[0].word(2))
                : describe(got);
        if (!mixed.empty() && mixedRead.size() < 5) mixedRead.push_back(mixed);
      }
    });
    // Each round the two machines save at the same moment; then the file on the host must be
    // one of the two saves, whole.
    std::barrier together(2);
    std::mutex failing;
    auto race = [&](Machine& machine, uint32_t number, const std::string& spec) {
      for (uint32_t round = 1; round <= kRounds; ++round) {
        together.arrive_and_wait();
        const RaceSave save{number, round};
        if (std::string got = machine.ask(save.request(spec), 2); got != save.saved()) {
          std::lock_guard lock(failing);
          if (saveFailures.size() < 5) saveFailures.push_back(got);
        }
        together.arrive_and_wait();
        if (number != 1) continue;
        const Bytes data = readFile(host);
        const Bytes sidecar = readFile(host + ".lea");
        const std::optional<RaceSave> won = RaceSave::of(data);
        std::string mixed =
            sidecar.size() != 12
                ? "a sidecar of " + std::to_string(sidecar.size()) + " bytes"
                : mixedPair(data, getWord(sidecar.data()), getWord(sidecar.data() + 4),
                            static_cast<uint32_t>(data.size()));
        if (mixed.empty() && won->round != round) mixed = "the file of an earlier round";
        if (!mixed.empty() && mixedOnDisc.size() < 5)
          mixedOnDisc.push_back("round " + std::to_string(round) + ": " + mixed);
      }
    };
    std::thread other(race, std::ref(b), 2, ":1.$.race");
    race(a, 1, ":0.$.RACE");
    other.join();
    racing.store(false);
    reading.join();
  });
  EXPECT_FALSE(result.timedOut);
  EXPECT_EQ(result.exitCode, 0);
  EXPECT_EQ(result.err, "");
  EXPECT_EQ(saveFailures, std::vector<std::string>{});
  EXPECT_EQ(mixedOnDisc, std::vector<std::string>{});
  EXPECT_EQ(mixedRead, std::vector<std::string>{});
  EXPECT_GT(reads, 0);
}

// One machine writes a file's load address while another writes its execution address: each
// change is a read of the metadata, a change and a write, so neither may write back the other's
// field as it was before the other's change.
TEST(SeveralLinks, OfMachinesWritingOneFilesMetadataAtOnceNeitherChangeIsLost) {
  constexpr uint32_t kRounds = 300;
  ProgramDir dir(linksConfiguration(2).c_str());
  const std::string host = dir.path() + "/volumes/OxBoot/0/_doMETA";
  writeFile(host, std::string("data"));
  std::vector<std::string> failures, lost;
  ProgramResult result = serveAndStop(dir, [&](const auto& links) {
    Machine a(links[0]), b(links[1]);
    for (Machine* m : {&a, &b}) ASSERT_EQ(m->openSession(), "byte 92");
    std::barrier together(2);
    std::mutex failing;
    auto race = [&](Machine& machine, bool writesLoad) {
      for (uint32_t round = 1; round <= kRounds; ++round) {
        together.arrive_and_wait();
        const std::vector<Bytes> frames = writesLoad
                                              ? req::osfileWriteLoad(":0.$.META", round)
                                              : req::osfileWriteExec(":0.$.META", 0x10000 + round);
        if (std::string got = machine.ask(frames); got != "byte 1") {
          std::lock_guard lock(failing);
          if (failures.size() < 5) failures.push_back(got);
        }
        together.arrive_and_wait();
        if (!writesLoad) continue;
        const Bytes sidecar = readFile(host + ".lea");
        const uint32_t load = sidecar.size() == 12 ? getWord(sidecar.data()) : 0;
        const uint32_t exec = sidecar.size() == 12 ? getWord(sidecar.data() + 4) : 0;
        if ((load != round || exec != 0x10000 + round) && lost.size() < 5)
          lost.push_back("round " + std::to_string(round) + ": load " + std::to_string(load) +
                         ", exec " + std::to_string(exec - 0x10000));
      }
    };
    std::thread other(race, std::ref(b), false);
    race(a, true);
    other.join();
  });
  EXPECT_FALSE(result.timedOut);
  EXPECT_EQ(result.exitCode, 0);
  EXPECT_EQ(result.err, "");
  EXPECT_EQ(failures, std::vector<std::string>{});
  EXPECT_EQ(lost, std::vector<std::string>{});
}

TEST(SeveralLinks, ALoadOrOpenGetsOneVersionWholeWhateverReplacesTheFileMeanwhile) {
  constexpr uint32_t kRounds = 300;
  ProgramDir dir(linksConfiguration(2).c_str());
  const std::string drive = dir.path() + "/volumes/OxBoot/0";
  const std::string host = drive + "/_doFILE";
  // Another program puts one of two versions of other lengths in the file's place, over and
  // over, while one machine loads and opens the file and the other saves it.
  const std::vector<Bytes> versions = {Bytes(7, 's'), Bytes(5000, 'l')};
  for (size_t i = 0; i < versions.size(); ++i)
    writeFile(dir.path() + "/version" + std::to_string(i), versions[i]);
  auto isWholeVersion = [&](const Bytes& data) {
    return RaceSave::of(data) || data == versions[0] || data == versions[1];
  };
  std::vector<std::string> loadFailures, saveFailures;
  int replaced = 0;
  ProgramResult result = serveAndStop(dir, [&](const auto& links) {
    Machine a(links[0]), b(links[1]);
    for (Machine* m : {&a, &b}) ASSERT_EQ(m->openSession(), "byte 92");
    ASSERT_EQ(b.ask(RaceSave{}.request(":0.$.FILE"), 2), RaceSave{}.saved());
    std::atomic<bool> running{true};
    std::thread otherProgram([&] {
      const std::string temporary = drive + "/.other";
      for (size_t i = 0; running.load(); ++i) {
        const std::string version = dir.path() + "/version" + std::to_string(i % 2);
        if (link(version.c_str(), temporary.c_str()) == 0 &&
            rename(temporary.c_str(), host.c_str()) == 0)
          ++replaced;
      }
    });
    std::thread saving([&] {
      for (uint32_t round = 1; round <= kRounds && saveFailures.empty(); ++round) {
        const RaceSave save{2, round};
        // A save while the other machine has the file open is refused, as it should be.
        if (std::string got = b.ask(save.request(":0.$.FILE"), 2);
            got != save.saved() && got != "error 194 Open")
          saveFailures.push_back(got);
      }
    });
    for (uint32_t round = 0; round < kRounds && loadFailures.empty(); ++round) {
      const std::vector<Reply> got = a.load(":0.$.FILE");
      if (got.size() != 3 || got[0].data.size() != 16 || got[0].word(2) != got[2].data.size() ||
          !isWholeVersion(got[2].data))
        loadFailures.push_back("load: " + describe(got));
      else if (std::string opened = a.ask(openFile(0x40, ":0.$.FILE")); opened != "byte 160")
        loadFailures.push_back("open: " + opened);
      else if (std::string closed = a.ask(req::osfind(0, 160)); closed != "empty")
        loadFailures.push_back("close: " + closed);
    }
    saving.join();
    running.store(false);
    otherProgram.join();
  });
  EXPECT_FALSE(result.timedOut);
  EXPECT_EQ(result.exitCode, 0);
  EXPECT_EQ(result.err, "");
  EXPECT_EQ(loadFailures, std::vector<std::string>{});
  EXPECT_EQ(saveFailures, std::vector<std::string>{});
  EXPECT_GT(replaced, 0);
}

// Console text with the wrapped lines of each message joined again.
std::string unwrapped(std::string text) {
  for (size_t at; (at = text.find("\nOxbel: ")) != std::string::npos;) text.replace(at, 8, " ");
  return text;
}

TEST(SeveralLinks, AnImageReplacedByAFifoIsADiscErrorAndHoldsUpNoLinkNorTheEnd) {
  ProgramDir dir(linksConfiguration(3).c_str());
  const std::string image = dir.path() + "/volumes/DISC.ssd";
  // An empty single-sided disc of 80 tracks.
  Bytes disc(800 * 256, 0);
  disc[0x106] = 0x03;
  disc[0x107] = 0x20;
  writeFile(image, disc);
  const std::string mounted = "text Volume changed to 'DISC'\r\n | byte 1";
  const std::string hello = wordData({0, 0, 5, 0}) + " | byte 1";
  ProgramResult result = serveAndStop(dir, [&](const auto& links) {
    Machine a(links[0]), b(links[1]), c(links[2]);
    for (Machine* m : {&a, &b, &c}) ASSERT_EQ(m->openSession(), "byte 92");
    ASSERT_EQ(a.ask({{135}, bytesOf("DISC")}, 2), mounted);
    ASSERT_EQ(b.ask({{135}, bytesOf("DISC")}, 2), mounted);
    ASSERT_EQ(a.ask(save(":0.$.HELLO", "hello"), 2), hello);
    ASSERT_EQ(b.ask(req::osfileLoad(":0.$.HELLO"), 3), hello + " | data 68 65 6c 6c 6f");
    // c writes a file of the directory volume on a channel, to be written back at the end.
    ASSERT_EQ(c.ask(openFile(0x80, ":0.$.OUT")), "byte 160");
    for (uint8_t byte : bytesOf("out")) ASSERT_EQ(c.ask({{11, 160, byte}}), "empty");

    const Bytes saved = readFile(image);
    const std::string other = dir.path() + "/other";
    ASSERT_EQ(mkfifo(other.c_str(), 0666), 0);
    ASSERT_EQ(rename(other.c_str(), image.c_str()), 0);
    for (Machine* m : {&a, &b, &a}) {
      EXPECT_EQ(m->ask(req::osfileLoad(":0.$.HELLO"), 3), "error 199 Disc error");
      EXPECT_EQ(m->ask(save(":0.$.NEW", "new"), 2), "error 199 Disc error");
    }
    EXPECT_EQ(c.ask(readInfo(":0.$.OUT"), 2),
              wordData({0xDEADDEAD, 0xDEADDEAD, 0, 0}) + " | byte 1");
    struct stat st;
    EXPECT_TRUE(lstat(image.c_str(), &st) == 0 && S_ISFIFO(st.st_mode));

    // An image in its place again is served again.
    writeFile(other, saved);
    ASSERT_EQ(rename(other.c_str(), image.c_str()), 0);
    EXPECT_EQ(b.ask(req::osfileLoad(":0.$.HELLO"), 3), hello + " | data 68 65 6c 6c 6f");
  });
  EXPECT_FALSE(result.timedOut);
  EXPECT_EQ(result.exitCode, 0);
  // The console says once what became of the image, and names it in every refusal.
  const std::string err = unwrapped(result.err);
  const std::string unavailable =
      "Image 'volumes/DISC.ssd' is not a regular file; it is unavailable";
  const size_t at = err.find(unavailable);
  EXPECT_NE(at, std::string::npos) << err;
  EXPECT_EQ(err.find(unavailable, at + 1), std::string::npos) << err;
  for (size_t line = 0; line < err.size(); line = err.find('\n', line) + 1) {
    const std::string text = err.substr(line, err.find('\n', line) - line);
    EXPECT_TRUE(text.empty() || text.find("'volumes/DISC.ssd") != std::string::npos) << text;
  }
  EXPECT_EQ(readFile(dir.path() + "/volumes/OxBoot/0/_doOUT"), bytesOf("out"));
}

TEST(SeveralLinks, SigtermWritesBackTheChannelsOfEveryMachine) {
  ProgramDir dir(linksConfiguration(2).c_str());
  ProgramResult result = serveAndStop(dir, [](const auto& links) {
    Machine a(links[0]), b(links[1]);
    EXPECT_EQ(a.openSession(), "byte 92");
    EXPECT_EQ(b.openSession(), "byte 92");
    EXPECT_EQ(a.ask(openFile(0x80, ":0.$.FROMA")), "byte 160");
    EXPECT_EQ(b.ask(openFile(0x80, ":0.$.FROMB")), "byte 160");
    for (uint8_t byte : bytesOf("abc")) EXPECT_EQ(a.ask({{11, 160, byte}}), "empty");
    for (uint8_t byte : bytesOf("xyz!")) EXPECT_EQ(b.ask({{11, 160, byte}}), "empty");
  });
  EXPECT_FALSE(result.timedOut);
  EXPECT_EQ(result.exitCode, 0);
  EXPECT_EQ(result.err, "");
  EXPECT_TRUE(result.out.ends_with(std::string("\n") + kServing + kExiting));
  EXPECT_EQ(readFile(dir.path() + "/volumes/OxBoot/0/_doFROMA"), bytesOf("abc"));
  EXPECT_EQ(readFile(dir.path() + "/volumes/OxBoot/0/_doFROMB"), bytesOf("xyz!"));
}

TEST(SeveralLinks, TheSameDeviceTwiceIsAConfigurationError) {
  ProgramDir dir("LinkDevice tcp:127.0.0.1:5050\nLinkDevice tcp:127.0.0.1:5050\n");
  ProgramResult result = dir.run({});
  EXPECT_EQ(result.exitCode, 1);
  EXPECT_EQ(result.err,
            "Oxbel: error in line 2 of 'oxbel.cnf' :\n"
            "Oxbel: fatal error: link device given twice\n\n");
}

// Started as a service manager starts it: no terminal, standard input closed.
TEST(Service, ServesWithoutATerminalAndEndsCleanlyOnSigterm) {
  ProgramDir dir("LinkDevice tcp:127.0.0.1:0\n");
  ProgramResult result = runProgramWithoutTerminal(
      {}, dir.path(), 20,
      [](pid_t pid, const std::string& out) {
        Machine a(linkAddresses(out).at(0));
        EXPECT_EQ(a.openSession(), "byte 92");
        EXPECT_EQ(a.ask(save(":0.$.SVC", "ok"), 2), wordData({0, 0, 2, 0}) + " | byte 1");
        // Idle for a while: nothing on the closed input ends it.
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        EXPECT_EQ(a.ask({{253}}), "data 00 24 00 24 03");
        kill(pid, SIGTERM);
      },
      kServing);
  EXPECT_FALSE(result.timedOut);
  EXPECT_EQ(result.exitCode, 0);
  EXPECT_EQ(result.err, "");
  EXPECT_TRUE(result.out.ends_with(std::string("\n") + kServing + kExiting));
  EXPECT_EQ(readFile(dir.path() + "/volumes/OxBoot/0/_doSVC"), bytesOf("ok"));
}

}  // namespace
}  // namespace oxbel::test
