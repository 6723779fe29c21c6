// Soak: the real program (build/oxbel, in a child process, LinkDevice tcp:127.0.0.1:0) serves a
// long run of mixed requests from one client: saves, loads, information reads, deletes, channel
// opens with extent reads and closes, and *INFO, on a small set of files. Every reply is checked
// against a model of the files. The server's resident memory (/proc/PID/status VmRSS) and its
// open descriptors (/proc/PID/fd) are sampled after a warm-up and at the end. Targets: growth
// under 1 MB and no descriptor more.
//
// bench_soak [REQUESTS]: 1,000,000 requests unless given. The scratch volumes live in TMPDIR;
// every save and delete forces its change to the disc, so on a real disc the figure is the
// disc's: TMPDIR=/dev/shm measures the server.
#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <map>
#include <optional>
#include <random>
#include <sstream>

#include "bench/LinkBench.h"
#include "bench/ProgramServer.h"
#include "common/ByteOrder.h"
#include "tests/support/ProgramDir.h"

namespace oxbel::bench {
namespace {

using Clock = std::chrono::steady_clock;
constexpr uint32_t kUnknownWord = 0xDEADDEAD;
constexpr int kFiles = 16;

long residentKb(pid_t pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(status, line))
    if (line.rfind("VmRSS:", 0) == 0) return std::stol(line.substr(6));
  return -1;
}

int openDescriptors(pid_t pid) {
  DIR* dir = opendir(("/proc/" + std::to_string(pid) + "/fd").c_str());
  if (dir == nullptr) return -1;
  int n = 0;
  while (dirent* entry = readdir(dir))
    if (entry->d_name[0] != '.') ++n;
  closedir(dir);
  return n;
}

// Starts the program in dir; returns its process id once it serves, and the port it took.
pid_t startServer(const std::string& dir, int& port) {
  std::string seen;
  pid_t pid = startProgramServer(OXBEL_PROGRAM, dir, seen);
  const std::string label = "tcp:127.0.0.1:";
  port = std::stoi(seen.substr(seen.find(label) + label.size()));
  return pid;
}

struct ModelFile {
  Bytes data;
  uint32_t load = 0;
  uint32_t exec = 0;
};

class Soak {
 public:
  explicit Soak(Client& client) : client_(client) {}

  // One request chosen at random, its replies checked; throws on a mismatch.
  void step() {
    int which = pick_(random_);
    std::string name = "F" + std::to_string(fileOf_(random_));
    std::string spec = ":0.$." + name;
    std::optional<ModelFile>& file = files_[name];
    if (which < 30) {
      ModelFile saved{Bytes(2 + sizeOf_(random_)), word_(random_), word_(random_)};
      for (uint8_t& b : saved.data) b = static_cast<uint8_t>(random_());
      client_.sendFrame(Bytes{8, 0});
      client_.sendFrame(spec);
      client_.sendWords({saved.load, saved.exec, 0, static_cast<uint32_t>(saved.data.size())});
      client_.sendFrame(saved.data);
      expectCatalogue(saved.load, saved.exec, saved.data.size(), "save");
      expectByte(1, "save");
      file = saved;
    } else if (which < 55) {
      client_.sendFrame(Bytes{8, 255});
      client_.sendFrame(spec);
      if (!file) return expectMissing("load");
      expectCatalogue(file->load, file->exec, file->data.size(), "load");
      expectByte(1, "load");
      Reply data = client_.readReply();
      if (data.data != file->data) throw std::runtime_error("load: other data");
    } else if (which < 70) {
      client_.sendFrame(Bytes{8, 5});
      client_.sendFrame(spec);
      if (!file) return expectMissing("read information");
      expectCatalogue(file->load, file->exec, file->data.size(), "read information");
      expectByte(1, "read information");
    } else if (which < 80) {
      client_.sendFrame(Bytes{8, 6});
      client_.sendFrame(spec);
      if (!file) return expectMissing("delete");
      expectCatalogue(file->load, file->exec, file->data.size(), "delete");
      expectByte(1, "delete");
      file.reset();
    } else if (which < 90) {
      client_.sendFrame(Bytes{13, 0x40});
      client_.sendFrame(spec);
      Reply opened = client_.readReply();
      if (!file) {
        if (!opened.isByte() || opened.byte() != 0)
          throw std::runtime_error("open: a missing file");
        return;
      }
      if (!opened.isByte() || opened.byte() == 0) throw std::runtime_error("open: not opened");
      ++requests_;
      client_.sendFrame(Bytes{9, 2, opened.byte()});
      Reply extent = client_.readReply();
      if (extent.data.size() != 4 || extent.word(0) != file->data.size())
        throw std::runtime_error("extent: other length");
      ++requests_;
      client_.sendFrame(Bytes{13, 0, opened.byte()});
      if (!client_.readReply().isEmpty()) throw std::runtime_error("close: no empty reply");
    } else {
      client_.sendFrame(Bytes{132});
      client_.sendFrame(spec);
      Reply reply = client_.readReply();
      if (!file) {
        if (reply.errorNumber() != 214) throw std::runtime_error("*INFO: a missing file");
        return;
      }
      char load[9];
      std::snprintf(load, sizeof load, "%08X", file->load);
      if (!reply.isText() || reply.text().rfind("$." + name, 0) != 0 ||
          reply.text().find(load) == std::string::npos)
        throw std::runtime_error("*INFO: other text " + reply.text());
    }
  }

  long requests() const { return requests_; }
  void count() { ++requests_; }

 private:
  void expectCatalogue(uint32_t load, uint32_t exec, size_t length, const char* what) {
    client_.readReply(reply_);
    if (reply_.data.size() < 12 || reply_.word(0) != load || reply_.word(1) != exec ||
        reply_.word(2) != length)
      throw std::runtime_error(std::string(what) + ": other catalogue information");
  }
  void expectByte(uint8_t value, const char* what) {
    client_.readReply(reply_);
    if (!reply_.isByte() || reply_.byte() != value)
      throw std::runtime_error(std::string(what) + ": other result byte");
  }
  void expectMissing(const char* what) {
    expectCatalogue(kUnknownWord, kUnknownWord, 0, what);
    expectByte(0, what);
  }

  Client& client_;
  Reply reply_;
  std::map<std::string, std::optional<ModelFile>> files_;
  std::mt19937 random_{1000000};
  std::uniform_int_distribution<int> pick_{0, 99};
  std::uniform_int_distribution<int> fileOf_{0, kFiles - 1};
  std::uniform_int_distribution<size_t> sizeOf_{0, 4094};
  std::uniform_int_distribution<uint32_t> word_{0, 0xFFFFFF};
  long requests_ = 0;
};

int run(long total) {
  test::ProgramDir dir;
  {
    std::ofstream configuration(dir.path() + "/oxbel.cnf");
    configuration << "LinkDevice tcp:127.0.0.1:0\nLinkTimeout 30\n";
  }
  int port = 0;
  pid_t server = startServer(dir.path(), port);
  int result = 0;
  try {
    FdTransport transport(connectTcp("127.0.0.1", std::to_string(port)), 30000);
    Client client(transport);
    openSession(client);
    Soak soak(client);
    const long warmUp = std::max(1L, total / 10);
    long warmRss = 0, peakRss = 0;
    int warmFds = 0;
    Clock::time_point start = Clock::now();
    while (soak.requests() < total) {
      soak.step();
      soak.count();
      // A channel step counts three requests, so the warm-up's end may be passed over.
      if (warmRss == 0 && soak.requests() >= warmUp) {
        warmRss = residentKb(server);
        warmFds = openDescriptors(server);
      }
      if (soak.requests() % 10000 < 3) peakRss = std::max(peakRss, residentKb(server));
    }
    double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    long endRss = residentKb(server);
    int endFds = openDescriptors(server);
    std::printf("soak: %ld requests in %.1f s: %.0f requests/s\n", soak.requests(), seconds,
                static_cast<double>(soak.requests()) / seconds);
    std::printf(
        "soak: resident memory after warm-up %ld KB, at the end %ld KB (peak %ld KB), "
        "growth %ld KB (target under 1024)\n",
        warmRss, endRss, std::max(peakRss, endRss), endRss - warmRss);
    std::printf("soak: open descriptors after warm-up %d, at the end %d (target no growth)\n",
                warmFds, endFds);
    if (endRss - warmRss >= 1024 || endFds > warmFds) result = 1;
  } catch (...) {
    kill(server, SIGTERM);
    waitpid(server, nullptr, 0);
    throw;
  }
  kill(server, SIGTERM);
  waitpid(server, nullptr, 0);
  return result;
}

}  // namespace
}  // namespace oxbel::bench

int main(int argc, char** argv) {
  static long total = argc > 1 ? std::atol(argv[1]) : 1000000;
  if (total <= 0) {
    std::fprintf(stderr, "Usage: bench_soak [REQUESTS]\n");
    return 2;
  }
  return oxbel::bench::benchMain("bench_soak", [] { return oxbel::bench::run(total); });
}
