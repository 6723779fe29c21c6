// The volume tool as a whole process against a plain C disc tool (bench/dfs_cat_peer.c, built
// with -O2): "--version", which is the start-up alone, and "cat" of real disc images, a full
// 80-track single-sided disc of 30 files and a double-sided one. Each case starts the two
// programs in turn (tool, peer, then peer, tool, so that neither always runs second) with their
// output on /dev/null, and times each from the start to the reaping of the process. Printed:
// the median wall time and processor time of each, the ratio of the medians and the median of
// the pairwise ratios (a pair runs within moments, so drifts of the machine's speed cancel).
// Target: "cat" within 1.2 times the peer's time.
//
// OXBEL_DFS_DIR names another folder of the images; OXBEL_STARTUP_RUNS the pairs of each case
// (300 unless given); OXBEL_VOLUME_TOOL another build of the tool (an earlier one, say). Before the
// timing, each case checks that both print the same listing.
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <stdexcept>
#include <string>
#include <vector>

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;

struct Times {
  double wall = 0;  // seconds
  double cpu = 0;   // user and system seconds of the child
};

// Starts argv with standard input from /dev/null and its two output streams on outFd, and
// waits for it; throws when it cannot start or does not exit with 0.
Times runOnce(const std::vector<std::string>& argv, int outFd) {
  std::vector<char*> args;
  for (const std::string& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
  args.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, outFd, 1);
  posix_spawn_file_actions_adddup2(&actions, outFd, 2);
  const Clock::time_point start = Clock::now();
  pid_t pid;
  const int failure = posix_spawn(&pid, args[0], &actions, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (failure != 0) throw std::runtime_error("cannot start " + argv[0]);
  int status = 0;
  rusage usage{};
  wait4(pid, &status, 0, &usage);
  const Clock::time_point end = Clock::now();
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
    throw std::runtime_error(argv[0] + " " + argv.back() + " failed");
  auto seconds = [](const timeval& t) { return static_cast<double>(t.tv_sec) + t.tv_usec / 1e6; };
  return {std::chrono::duration<double>(end - start).count(),
          seconds(usage.ru_utime) + seconds(usage.ru_stime)};
}

// What argv prints on its standard output and error together.
std::string outputOf(const std::vector<std::string>& argv) {
  FILE* file = std::tmpfile();
  if (file == nullptr) throw std::runtime_error("no temporary file");
  runOnce(argv, fileno(file));
  std::string text;
  std::rewind(file);
  char buffer[4096];
  for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, file)) > 0;) text.append(buffer, n);
  std::fclose(file);
  return text;
}

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  const size_t n = values.size();
  return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

struct Case {
  std::string name;
  std::vector<std::string> tool;
  std::vector<std::string> peer;
  bool held;  // held to the target
};

// Times one case and prints its line; returns the median pairwise ratio of wall times.
double measure(const Case& c, int pairs, int nullFd) {
  const std::string toolSays = outputOf(c.tool);
  const std::string peerSays = outputOf(c.peer);
  if (c.held && toolSays != peerSays)
    std::printf("  note: the listings of %s differ between the tool and the peer\n",
                c.name.c_str());
  for (int i = 0; i < 5; ++i) {
    runOnce(c.tool, nullFd);
    runOnce(c.peer, nullFd);
  }
  std::vector<double> toolWall, peerWall, toolCpu, peerCpu, ratios;
  for (int i = 0; i < pairs; ++i) {
    Times tool, peer;
    if (i % 2 == 0) {
      tool = runOnce(c.tool, nullFd);
      peer = runOnce(c.peer, nullFd);
    } else {
      peer = runOnce(c.peer, nullFd);
      tool = runOnce(c.tool, nullFd);
    }
    toolWall.push_back(tool.wall);
    peerWall.push_back(peer.wall);
    toolCpu.push_back(tool.cpu);
    peerCpu.push_back(peer.cpu);
    ratios.push_back(tool.wall / peer.wall);
  }
  const double ratio = median(ratios);
  std::printf(
      "  %-34s tool %7.3f ms (cpu %6.3f)  peer %7.3f ms (cpu %6.3f)  ratio %5.2f"
      " (of medians %5.2f)\n",
      c.name.c_str(), median(toolWall) * 1e3, median(toolCpu) * 1e3, median(peerWall) * 1e3,
      median(peerCpu) * 1e3, ratio, median(toolWall) / median(peerWall));
  return ratio;
}

int run() {
  std::string dfsDir = OXBEL_DFS_DIR;
  if (const char* dir = std::getenv("OXBEL_DFS_DIR")) dfsDir = dir;
  int pairs = 300;
  if (const char* text = std::getenv("OXBEL_STARTUP_RUNS")) pairs = std::max(1, std::atoi(text));
  std::string tool = OXBEL_VOLUME_TOOL;
  if (const char* other = std::getenv("OXBEL_VOLUME_TOOL")) tool = other;
  const std::string peer = OXBEL_DFS_PEER;
  const std::string full = dfsDir + "/5000mstr36008.ssd";
  const std::string twoSides = dfsDir + "/bbasm-two-sides.dsd";
  for (const std::string& image : {full, twoSides})
    if (access(image.c_str(), R_OK) != 0)
      throw std::runtime_error("no image " + image + " (set OXBEL_DFS_DIR)");
  const std::vector<Case> cases = {
      {"--version (start-up)", {tool, "--version"}, {peer, "--version"}, false},
      {"cat 5000mstr36008.ssd (30 files)", {tool, "cat", full}, {peer, full}, true},
      {"cat bbasm-two-sides.dsd (2 sides)", {tool, "cat", twoSides}, {peer, twoSides}, true},
  };
  const int nullFd = open("/dev/null", O_WRONLY | O_CLOEXEC);
  std::printf(
      "oxbel-volume against a plain C disc tool, whole processes, %d pairs a case, "
      "medians\n",
      pairs);
  double worst = 0;
  for (const Case& c : cases) {
    const double ratio = measure(c, pairs, nullFd);
    if (c.held) worst = std::max(worst, ratio);
  }
  close(nullFd);
  std::printf("  target: cat within 1.2 times the peer's time: %s (%.2f)\n",
              worst <= 1.2 ? "met" : "NOT MET", worst);
  return 0;
}

}  // namespace

int main() {
  try {
    return run();
  } catch (const std::exception& error) {
    std::fprintf(stderr, "bench_startup: %s\n", error.what());
    return 1;
  }
}
