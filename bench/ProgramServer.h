// Starts the real program as a server for the benchmarks that measure it as a whole process.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <chrono>
#include <stdexcept>
#include <string>

namespace oxbel::bench {

// Runs program in dir with its standard output on a pipe and returns its process id once it
// says that it serves; seen holds what it printed up to then. The pipe stays open, so that the
// program's last lines do not meet a closed pipe; its descriptor goes to *pipe when asked for.
inline pid_t startProgramServer(const char* program, const std::string& dir, std::string& seen,
                                int* pipe = nullptr) {
  using Clock = std::chrono::steady_clock;
  int out[2];
  if (pipe2(out, O_CLOEXEC) != 0) throw std::runtime_error("no pipe");
  pid_t pid = fork();
  if (pid == 0) {
    int null = open("/dev/null", O_RDWR);
    dup2(null, 0);
    dup2(out[1], 1);
    if (chdir(dir.c_str()) == 0) execl(program, program, static_cast<char*>(nullptr));
    _exit(127);
  }
  close(out[1]);
  seen.clear();
  Clock::time_point deadline = Clock::now() + std::chrono::seconds(10);
  while (seen.find("Serving") == std::string::npos) {
    pollfd ready = {out[0], POLLIN, 0};
    char chunk[4096];
    ssize_t n = 0;
    if (Clock::now() > deadline || poll(&ready, 1, 1000) < 0 ||
        (ready.revents != 0 && (n = read(out[0], chunk, sizeof chunk)) <= 0))
      throw std::runtime_error("the server did not start:\n" + seen);
    seen.append(chunk, static_cast<size_t>(n));
  }
  if (pipe != nullptr) *pipe = out[0];
  return pid;
}

}  // namespace oxbel::bench
