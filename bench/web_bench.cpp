// The web console, side by side in one run of the real program:
//   1. a BBC's OSBGET round trip over tcp with the console idle, and with a busy page on it (a
//      live links page receiving every request, and a page reloading the links and the recent
//      requests as fast as it can); target: the ratio at most 1.2;
//      the same with a drive's page open on a drive of 10,000 files, which the console looks at
//      four times a second to keep the page current; target: the ratio at most 1.2;
//   2. the JSON catalogue of a drive of 10,000 files; target: under 50 ms;
//   3. in headless Chromium (where it is installed), the links page from navigation to shown,
//      and a drive's page to its shown catalogue, on the example volumes; target: under 500 ms.
#include <httplib.h>
#include <signal.h>
#include <sys/wait.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "bench/OsbgetRounds.h"
#include "bench/ProgramServer.h"
#include "client/Client.h"
#include "tests/support/Files.h"
#include "tests/support/Requests.h"
#include "tests/support/Rig.h"

namespace oxbel::bench {
namespace {

using Clock = std::chrono::steady_clock;
using test::Bytes;

// Odd, so that the median is a measured round and not a midpoint: of 7 sorted values, index 3.
constexpr int kRounds = 7;
constexpr int kTripsPerRound = 5000;
constexpr int kCatalogueFiles = 10000;

// Takes its values by copy, since it sorts them and the caller's order must stay. It needs at
// least one value; for 11 it returns index 5.
double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

// A volume BIG whose drive 0 holds files files, each with its sidecar.
void makeBigVolume(const std::string& volumes, int files) {
  const std::string drive = volumes + "/BIG/0";
  std::filesystem::create_directories(drive);
  std::filesystem::create_directories(volumes + "/BIG/2");
  test::writeFile(volumes + "/BIG/BootOpt", Bytes(8, 0));
  test::writeFile(volumes + "/BIG/FnTrans", Bytes(1, 1));
  const Bytes sidecar = {0x00, 0x19, 0, 0, 0x23, 0x80, 0, 0, 0, 0, 0, 0};
  for (int i = 0; i < files; ++i) {
    // Names run from F0 to F9999 for 10,000 files, and the differing texts keep the files from
    // being identical.
    const std::string name = drive + "/_doF" + std::to_string(i);
    test::writeFile(name, std::string("file ") + std::to_string(i));
    test::writeFile(name + ".lea", sidecar);
  }
}

int run(const char* browserScript) {
  test::TempDir dir;
  const std::string root = dir.path();
  for (const char* volume : {"volumes/OxBoot", "quicky/_"}) {
    std::filesystem::create_directories(root + "/" + volume + "/0");
    std::filesystem::create_directories(root + "/" + volume + "/2");
    test::writeFile(root + "/" + volume + "/BootOpt", Bytes(8, 0));
    test::writeFile(root + "/" + volume + "/FnTrans", Bytes(1, 1));
  }
  test::writeFile(root + "/volumes/OxBoot/0/_doDATA",
                  Bytes((3 * kRounds + 2) * kTripsPerRound + 4096, 0x41));
  makeBigVolume(root + "/volumes", kCatalogueFiles);
  test::writeFile(root + "/oxbel.cnf",
                  std::string("LinkDevice tcp:127.0.0.1:0\nWebConsole 127.0.0.1:0\n"));
  std::string seen;
  int pipe = -1;
  const pid_t pid = startProgramServer(OXBEL_PROGRAM, root, seen, &pipe);
  const std::string web = bannerField(seen, "Web console              : ");
  const int webPort = std::stoi(web.substr(web.rfind(':') + 1));
  std::printf("web console at %s\n", web.c_str());

  OsbgetRounds bbc(seen, kTripsPerRound);
  auto round = [&] { return bbc.round(); };

  // The busy page: the live stream of the links page, and reloads of its two lists.
  std::atomic<bool> busy{false};
  std::atomic<bool> ending{false};
  std::atomic<uint64_t> streamed{0};
  std::atomic<uint64_t> reloads{0};
  std::thread stream([&] {
    httplib::Client http("127.0.0.1", webPort);
    http.set_read_timeout(60);
    while (!ending) {
      while (!busy && !ending) std::this_thread::sleep_for(std::chrono::milliseconds(5));
      if (ending) break;
      http.Get("/api/events", [&](const char*, size_t length) {
        streamed += length;
        return busy && !ending;
      });
    }
  });
  // A drive's page on BIG: its live stream, which looks at the drive again and again.
  std::atomic<bool> watching{false};
  std::atomic<uint64_t> watched{0};
  std::thread watcher([&] {
    httplib::Client http("127.0.0.1", webPort);
    http.set_read_timeout(60);
    while (!ending) {
      while (!watching && !ending) std::this_thread::sleep_for(std::chrono::milliseconds(5));
      if (ending) break;
      http.Get("/api/events?volume=BIG&drive=0", [&](const char*, size_t length) {
        watched += length;
        return watching && !ending;
      });
    }
  });
  std::thread reloader([&] {
    httplib::Client http("127.0.0.1", webPort);
    while (!ending) {
      if (!busy) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        continue;
      }
      http.Get("/api/links");
      http.Get("/api/requests");
      ++reloads;
    }
  });

  std::vector<double> idle, loaded, onDrive;
  try {
    round();  // warm-up
    for (int i = 0; i < kRounds; ++i) {
      busy = false;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
      idle.push_back(round());
      busy = true;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
      loaded.push_back(round());
      busy = false;
      watching = true;
      std::this_thread::sleep_for(std::chrono::milliseconds(300));
      onDrive.push_back(round());
      watching = false;
    }
    ending = true;
    // A last request ends the stream's wait for one.
    bbc.trip();
  } catch (...) {
    ending = true;
    kill(pid, SIGTERM);
    stream.join();
    reloader.join();
    watcher.join();
    throw;
  }
  stream.join();
  reloader.join();
  watcher.join();
  const double ratio = median(loaded) / median(idle);
  const double watchRatio = median(onDrive) / median(idle);
  std::printf("OSBGET round trip, console idle        : %8.2f us (median of %d rounds of %d)\n",
              median(idle), kRounds, kTripsPerRound);
  std::printf(
      "OSBGET round trip, busy page on console: %8.2f us (%llu bytes streamed, %llu "
      "reloads)\n",
      median(loaded), static_cast<unsigned long long>(streamed.load()),
      static_cast<unsigned long long>(reloads.load()));
  std::printf("ratio                                  : %8.2f (target at most 1.20)\n", ratio);
  std::printf("OSBGET round trip, drive page on BIG   : %8.2f us (%llu bytes streamed)\n",
              median(onDrive), static_cast<unsigned long long>(watched.load()));
  std::printf("ratio                                  : %8.2f (target at most 1.20)\n", watchRatio);

  httplib::Client http("127.0.0.1", webPort);
  http.Get("/api/catalogue?volume=BIG&drive=0");  // warm-up: the host's caches
  std::vector<double> catalogue;
  size_t bytes = 0;
  for (int i = 0; i < 11; ++i) {
    const Clock::time_point start = Clock::now();
    httplib::Result got = http.Get("/api/catalogue?volume=BIG&drive=0");
    catalogue.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
    if (!got || got->status != 200) throw std::runtime_error("no catalogue");
    bytes = got->body.size();
  }
  std::printf(
      "JSON catalogue of %d files             : %8.2f ms (median of 11, %zu bytes; "
      "target under 50 ms)\n",
      kCatalogueFiles, median(catalogue), bytes);

  kill(pid, SIGTERM);
  int status = 0;
  waitpid(pid, &status, 0);
  close(pipe);

  // For comparison, the same program without a WebConsole line: no board, nothing recorded.
  test::writeFile(root + "/oxbel.cnf", std::string("LinkDevice tcp:127.0.0.1:0\n"));
  const pid_t plain = startProgramServer(OXBEL_PROGRAM, root, seen, &pipe);
  {
    OsbgetRounds plainBbc(seen, kTripsPerRound);
    std::vector<double> without;
    for (int i = 0; i <= kRounds; ++i) {
      const double trip = plainBbc.round();
      // The first round warms up.
      if (i > 0) without.push_back(trip);
    }
    std::printf("OSBGET round trip, no web console      : %8.2f us (for comparison, run after)\n",
                median(without));
  }
  kill(plain, SIGTERM);
  waitpid(plain, &status, 0);
  close(pipe);

  bool ok = ratio <= 1.2 && watchRatio <= 1.2 && median(catalogue) < 50;
  if (browserScript != nullptr) {
    const std::string command = std::string("/usr/bin/python3 ") + browserScript + " " +
                                OXBEL_PROGRAM + " " + OXBEL_SOURCE_DIR + "/example";
    std::fflush(stdout);
    const int browser = std::system(command.c_str());
    if (WIFEXITED(browser) && WEXITSTATUS(browser) == 77) {
      std::printf("page timings skipped: no headless Chromium with Selenium\n");
    } else if (!WIFEXITED(browser) || WEXITSTATUS(browser) != 0) {
      ok = false;
    }
  }
  return ok ? 0 : 1;
}

}  // namespace
}  // namespace oxbel::bench

int main(int argc, char** argv) {
  try {
    // The option counts only as the first argument. OXBEL_SOURCE_DIR is a string literal, joined
    // to the script's path at compile time.
    return oxbel::bench::run(argc > 1 && std::string(argv[1]) == "--no-browser" ? nullptr
                                                                                : OXBEL_SOURCE_DIR
                                 "/bench/web_page_bench.py");
  } catch (const std::exception& error) {
    // Status 2 keeps a run that broke down apart from status 1, a run that missed a target.
    std::fprintf(stderr, "bench_web: %s\n", error.what());
    return 2;
  }
}
