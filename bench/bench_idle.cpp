// Idle cost on the TCP link: the processor time that the real program (build/oxbel, in a child
// process, LinkDevice tcp:127.0.0.1:0) uses over 10 seconds in which no request comes, read
// from /proc. Measured side by side, over the same seconds, with the busy-wait it
// replaces: a child polling the same kind of link without waiting, 1000 looks at a time as the
// serving loop does. Target: under 2% of one core.
//
// OXBEL_IDLE_SECONDS shortens or lengthens the measure.
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <sstream>

#include "bench/LinkBench.h"
#include "bench/ProgramServer.h"
#include "tests/support/ProgramDir.h"

namespace oxbel::bench {
namespace {

using Clock = std::chrono::steady_clock;

// The processor time a process has used on all its threads (the program serves each link on a
// thread of its own), in seconds: from /proc/PID/task/TID/schedstat (nanoseconds) where the
// kernel has it, else utime + stime from /proc/PID/stat (clock ticks).
double cpuSeconds(pid_t pid) {
  std::string base = "/proc/" + std::to_string(pid);
  double total = 0;
  bool found = false;
  std::error_code error;
  for (const auto& task : std::filesystem::directory_iterator(base + "/task", error)) {
    std::ifstream schedstat(task.path() / "schedstat");
    double nanoseconds;
    if (schedstat >> nanoseconds) {
      total += nanoseconds / 1e9;
      found = true;
    }
  }
  if (found) return total;
  std::ifstream in(base + "/stat");
  std::string line;
  std::getline(in, line);
  // The command name in parentheses may hold spaces; the fields are counted from after it.
  std::istringstream fields(line.substr(line.rfind(')') + 2));
  std::string field;
  double ticks = 0;
  for (int i = 3; i <= 15 && fields >> field; ++i)
    if (i >= 14) ticks += std::stod(field);
  return ticks / static_cast<double>(sysconf(_SC_CLK_TCK));
}

pid_t startServer(const std::string& dir) {
  std::string seen;
  return startProgramServer(OXBEL_PROGRAM, dir, seen);
}

// The serving loop of a server without waits, on a listening TCP socket.
pid_t startBusyWait() {
  int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || listen(fd, 1) != 0)
    throw std::runtime_error("cannot listen");
  pid_t pid = fork();
  if (pid == 0) {
    for (;;) {
      for (int i = 0; i < 1000; ++i) {
        pollfd link = {fd, POLLIN, 0};
        poll(&link, 1, 0);
      }
      pollfd keyboard = {0, POLLIN, 0};
      poll(&keyboard, 1, 0);
    }
  }
  close(fd);
  return pid;
}

void stop(pid_t pid) {
  kill(pid, SIGTERM);
  int status;
  waitpid(pid, &status, 0);
}

int run() {
  double seconds = 10;
  if (const char* text = std::getenv("OXBEL_IDLE_SECONDS")) seconds = std::atof(text);
  const test::ProgramDir dir("LinkDevice tcp:127.0.0.1:0\n");
  pid_t server = startServer(dir.path());
  pid_t busy = startBusyWait();
  double serverStart = cpuSeconds(server);
  double busyStart = cpuSeconds(busy);
  Clock::time_point start = Clock::now();
  std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
  double serverCpu = cpuSeconds(server) - serverStart;
  double busyCpu = cpuSeconds(busy) - busyStart;
  double elapsed = std::chrono::duration<double>(Clock::now() - start).count();
  stop(server);
  stop(busy);

  double share = serverCpu / elapsed * 100;
  std::printf("Idle cost on the tcp link, %d cores, %.1f seconds without a request\n", coreCount(),
              elapsed);
  std::printf("  oxbel (LinkDevice tcp:127.0.0.1:0)      : %6.3f%% of one core (%.4f s)\n", share,
              serverCpu);
  std::printf("  busy-wait serving loop on the same link : %6.3f%% of one core (%.4f s)\n",
              busyCpu / elapsed * 100, busyCpu);
  std::printf("  target under 2%% of one core: %s\n", share < 2 ? "met" : "NOT MET");
  return 0;
}

}  // namespace
}  // namespace oxbel::bench

int main() { return oxbel::bench::benchMain("bench_idle", oxbel::bench::run); }
