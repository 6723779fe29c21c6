// The web console under hostile load, in one run of the real program:
//   1. 1,000 idle connections and 100 request heads sent at one byte a second, all from
//      loopback and renewed whenever the console drops one, while another connection loads the
//      page ten times a second; target: every page under 500 ms, and a BBC's OSBGET round trip
//      within 1.2 times that of the console idle;
//   2. the program's memory (resident, and its peak) under that load; target: under 64 MB;
//   3. a 16 MB upload: the rise of the program's peak memory; target: under twice its size; and
//      twelve of them at once: how many are received, the peak, and what is kept after.
// With --attach PORT PID it measures only the pages and the memory, on any HTTP server listening
// on loopback at PORT as process PID: the way the engines were compared before one was chosen.
#include <fcntl.h>
#include <httplib.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "bench/OsbgetRounds.h"
#include "bench/ProgramServer.h"
#include "client/Client.h"
#include "tests/support/Files.h"
#include "tests/support/Requests.h"
#include "tests/support/TcpServing.h"

namespace oxbel::bench {
namespace {

using Clock = std::chrono::steady_clock;
using test::Bytes;
using test::connectToLoopback;

constexpr int kIdle = 1000;
constexpr int kSlow = 100;
constexpr std::chrono::seconds kLoadTime{25};
constexpr int kTripsPerRound = 5000;
constexpr int kRounds = 7;
constexpr size_t kUpload = 16 * 1024 * 1024;

// A figure of /proc/PID/status in kB ("VmRSS", "VmHWM").
long statusKb(pid_t pid, const std::string& field) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  for (std::string line; std::getline(status, line);)
    if (line.starts_with(field + ":")) return std::stol(line.substr(field.size() + 1));
  return -1;
}

// Sets the peak of the process's resident memory back to what it holds now.
void resetPeak(pid_t pid) { std::ofstream("/proc/" + std::to_string(pid) + "/clear_refs") << "5"; }

double percentile(std::vector<double> values, double p) {
  if (values.empty()) return 0;
  std::sort(values.begin(), values.end());
  return values[std::min(values.size() - 1, static_cast<size_t>(p * values.size()))];
}

// The hostile clients: kIdle connections that never send, and kSlow that send a head that
// never ends, a byte a second each. A connection the server drops is opened again at once.
class HostileLoad {
 public:
  explicit HostileLoad(int port) : port_(port) {
    for (int i = 0; i < kIdle; ++i) idle_.push_back(connectToLoopback(port));
    for (int i = 0; i < kSlow; ++i) slow_.push_back({connectToLoopback(port), 0});
    thread_ = std::thread([this] { run(); });
  }
  ~HostileLoad() {
    ending_ = true;
    thread_.join();
    for (int fd : idle_) close(fd);
    for (const Slow& s : slow_) close(s.fd);
  }
  int idleDropped() const { return idleDropped_; }
  int slowDropped() const { return slowDropped_; }
  int refused() const { return refused_; }

 private:
  struct Slow {
    int fd;
    size_t sent;
  };
  // True when fd has been closed by the server (or answered, which ends it as well).
  bool dropped(int fd) {
    if (fd < 0) {
      ++refused_;
      return true;
    }
    char buffer[512];
    const ssize_t n = recv(fd, buffer, sizeof buffer, MSG_DONTWAIT);
    if (n > 0 && std::string(buffer, static_cast<size_t>(n)).starts_with("HTTP/1.1 503"))
      ++refused_;
    return n >= 0 || (errno != EAGAIN && errno != EWOULDBLOCK);
  }
  // Watches every connection with one poll, so that the load costs this process little of
  // the machine the round trips are measured on.
  void run() {
    const std::string head = "GET / HTTP/1.1\r\nHost: 127.0.0.1\r\nX-Padding: ";
    Clock::time_point next = Clock::now();
    std::vector<pollfd> watched;
    while (!ending_) {
      watched.clear();
      for (int fd : idle_) watched.push_back({fd, POLLIN, 0});
      for (const Slow& s : slow_) watched.push_back({s.fd, POLLIN, 0});
      poll(watched.data(), watched.size(), 50);
      for (size_t i = 0; i < idle_.size(); ++i)
        if ((watched[i].revents != 0 || idle_[i] < 0) && dropped(idle_[i])) {
          close(idle_[i]);
          idle_[i] = connectToLoopback(port_);
          ++idleDropped_;
        }
      for (size_t i = 0; i < slow_.size(); ++i) {
        Slow& s = slow_[i];
        if ((watched[idle_.size() + i].revents != 0 || s.fd < 0) && dropped(s.fd)) {
          close(s.fd);
          s = {connectToLoopback(port_), 0};
          ++slowDropped_;
        }
      }
      if (Clock::now() >= next) {
        next += std::chrono::seconds(1);
        for (Slow& s : slow_) {
          const char byte = s.sent < head.size() ? head[s.sent] : 'x';
          if (s.fd >= 0 && send(s.fd, &byte, 1, MSG_NOSIGNAL | MSG_DONTWAIT) == 1) ++s.sent;
        }
      }
    }
  }
  const int port_;
  std::vector<int> idle_;
  std::vector<Slow> slow_;
  std::thread thread_;
  std::atomic<bool> ending_{false};
  std::atomic<int> idleDropped_{0}, slowDropped_{0}, refused_{0};
};

struct LoadFigures {
  std::vector<double> pages;  // ms, each on a connection of its own
  int failed = 0;
  long rssKb = 0;
  long peakKb = 0;
};

// Loads the page every 100 ms for kLoadTime under the hostile load; during calls during(),
// which measures what else it wants under the same load.
template <typename During>
LoadFigures underLoad(int port, pid_t pid, During during) {
  LoadFigures figures;
  HostileLoad load(port);
  std::thread pages([&] {
    const Clock::time_point end = Clock::now() + kLoadTime;
    while (Clock::now() < end) {
      httplib::Client http("127.0.0.1", port);
      http.set_read_timeout(5);
      const Clock::time_point start = Clock::now();
      httplib::Result got = http.Get("/");
      if (!got || got->status != 200) {
        ++figures.failed;
      } else {
        figures.pages.push_back(
            std::chrono::duration<double, std::milli>(Clock::now() - start).count());
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
  });
  during();
  pages.join();
  figures.rssKb = statusKb(pid, "VmRSS");
  figures.peakKb = statusKb(pid, "VmHWM");
  std::printf(
      "hostile load: %d idle and %d slow connections for %lld s; dropped and renewed: "
      "%d idle, %d slow; turned away: %d\n",
      kIdle, kSlow, static_cast<long long>(kLoadTime.count()), load.idleDropped(),
      load.slowDropped(), load.refused());
  return figures;
}

bool report(const LoadFigures& figures) {
  const double worst = percentile(figures.pages, 1.0);
  std::printf(
      "page under load        : median %.2f ms, 99th %.2f ms, worst %.2f ms, %zu loaded, "
      "%d failed (target: all under 500 ms)\n",
      percentile(figures.pages, 0.5), percentile(figures.pages, 0.99), worst, figures.pages.size(),
      figures.failed);
  std::printf("memory under load      : %.1f MB resident, peak %.1f MB (target under 64 MB)\n",
              figures.rssKb / 1024.0, figures.peakKb / 1024.0);
  return figures.failed == 0 && worst < 500 && figures.peakKb < 64 * 1024;
}

void raiseDescriptorLimit() {
  rlimit limit{};
  getrlimit(RLIMIT_NOFILE, &limit);
  limit.rlim_cur = limit.rlim_max;
  setrlimit(RLIMIT_NOFILE, &limit);
}

int run() {
  test::TempDir dir;
  const std::string root = dir.path();
  for (const char* volume : {"volumes/OxBoot", "quicky/_"}) {
    std::filesystem::create_directories(root + "/" + volume + "/0");
    std::filesystem::create_directories(root + "/" + volume + "/2");
    test::writeFile(root + "/" + volume + "/BootOpt", Bytes(8, 0));
    test::writeFile(root + "/" + volume + "/FnTrans", Bytes(1, 1));
  }
  test::writeFile(root + "/volumes/OxBoot/0/_doDATA", Bytes(16 * kTripsPerRound + 4096, 0x41));
  test::writeFile(root + "/oxbel.cnf",
                  std::string("LinkDevice tcp:127.0.0.1:0\nWebConsole 127.0.0.1:0\n"));
  std::string seen;
  int pipe = -1;
  const pid_t pid = startProgramServer(OXBEL_PROGRAM, root, seen, &pipe);
  const std::string web = bannerField(seen, "Web console              : ");
  const int port = std::stoi(web.substr(web.rfind(':') + 1));

  OsbgetRounds bbc(seen, kTripsPerRound);
  auto round = [&] { return bbc.round(); };
  round();  // warm-up
  std::printf("memory idle            : %.1f MB resident\n", statusKb(pid, "VmRSS") / 1024.0);
  resetPeak(pid);
  const LoadFigures figures = underLoad(port, pid, [] {});
  // The round trip with the console idle and under the same load, in turns, each loaded round
  // on hostile clients of its own, against the drift of a shared machine.
  std::vector<double> quiet, loaded;
  for (int i = 0; i < kRounds; ++i) {
    quiet.push_back(round());
    HostileLoad load(port);
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    loaded.push_back(round());
  }
  bool ok = report(figures);
  const double ratio = percentile(loaded, 0.5) / percentile(quiet, 0.5);
  std::printf(
      "OSBGET round trip      : %.2f us console idle, %.2f us under load, ratio %.2f "
      "(target at most 1.20)\n",
      percentile(quiet, 0.5), percentile(loaded, 0.5), ratio);
  ok = ok && ratio <= 1.2;

  // The upload, on a session of the console's own page.
  httplib::Client http("127.0.0.1", port);
  httplib::Result first = http.Get("/api/session");
  const std::string set = first ? first->get_header_value("Set-Cookie") : "";
  const std::string cookie = set.substr(0, set.find(';'));
  httplib::Result session = http.Get("/api/session", {{"Cookie", cookie}});
  const std::string body = session ? session->body : "";
  const size_t at = body.find("\"csrf\":\"");
  const std::string csrf =
      at == std::string::npos ? "" : body.substr(at + 8, body.find('"', at + 8) - at - 8);
  const std::string data(kUpload - 1, 'U');
  const long before = statusKb(pid, "VmRSS");
  resetPeak(pid);
  const httplib::Headers headers = {{"Cookie", cookie},
                                    {"X-CSRF-Token", csrf},
                                    {"Origin", "http://127.0.0.1:" + std::to_string(port)}};
  httplib::Result put = http.Put("/api/file?volume=OxBoot&drive=0&name=%24.BIG", headers, data,
                                 "application/octet-stream");
  const long peak = statusKb(pid, "VmHWM");
  const double rise = (peak - before) / 1024.0;
  std::printf(
      "16 MB upload           : status %d, peak %.1f MB over %.1f MB before: %.2f times "
      "its size (target under 2)\n",
      put ? put->status : -1, rise, before / 1024.0, rise * 1024 * 1024 / data.size());
  ok = ok && put && put->status == 201 && rise * 1024 * 1024 < 2.0 * data.size();

  // Twelve such uploads at once, each on a connection of its own: some are received, the rest
  // are told to come again, and the memory goes back when they are done.
  resetPeak(pid);
  std::vector<std::thread> uploads;
  std::atomic<int> taken{0}, busy{0};
  for (int i = 0; i < 12; ++i)
    uploads.emplace_back([&, i] {
      httplib::Client each("127.0.0.1", port);
      each.set_write_timeout(60);
      each.set_read_timeout(60);
      httplib::Result got =
          each.Put("/api/file?volume=OxBoot&drive=0&name=%24.BIG" + std::to_string(i), headers,
                   data, "application/octet-stream");
      if (got && got->status == 201) ++taken;
      if (got && got->status == 503) ++busy;
    });
  for (std::thread& upload : uploads) upload.join();
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  std::printf(
      "12 16 MB uploads at once: %d received, %d told to come again; peak %.1f MB, "
      "%.1f MB resident after\n",
      taken.load(), busy.load(), statusKb(pid, "VmHWM") / 1024.0, statusKb(pid, "VmRSS") / 1024.0);

  kill(pid, SIGTERM);
  int status = 0;
  waitpid(pid, &status, 0);
  close(pipe);
  return ok ? 0 : 1;
}

int attach(int port, pid_t pid) {
  const LoadFigures figures = underLoad(port, pid, [] {});
  return report(figures) ? 0 : 1;
}

}  // namespace
}  // namespace oxbel::bench

int main(int argc, char** argv) {
  oxbel::bench::raiseDescriptorLimit();
  signal(SIGPIPE, SIG_IGN);
  try {
    if (argc == 4 && std::string(argv[1]) == "--attach")
      return oxbel::bench::attach(std::stoi(argv[2]), std::stoi(argv[3]));
    return oxbel::bench::run();
  } catch (const std::exception& error) {
    std::fprintf(stderr, "bench_web_load: %s\n", error.what());
    return 2;
  }
}
