/*
 * Starts a child process with its output on pipes and gathers what it writes and how it ends.
 * Programs are started through posix_spawn and functions through fork; both routes then hand the
 * process id and the pipes to collect, which polls the two streams until they close or the
 * deadline passes, and then reaps the child.
 */
#include "tests/support/RunProgram.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>

extern char** environ;

namespace oxbel::test {
namespace {

// Close-on-exec keeps stray copies of the pipe ends out of an executed program; the copies that
// dup2 makes on descriptors 1 and 2 do not inherit the flag and stay open.
struct Pipes {
  int out[2] = {-1, -1};
  int err[2] = {-1, -1};
  Pipes() {
    if (pipe2(out, O_CLOEXEC) != 0 || pipe2(err, O_CLOEXEC) != 0) std::abort();
  }
};

// Reads both streams until the child closes them, calling whileRunning once, and reaps it.
ProgramResult collect(pid_t pid, Pipes& pipes, int timeoutSeconds,
                      const std::function<void(pid_t, const std::string&)>& whileRunning,
                      const std::string& waitFor) {
  // While the parent holds a write end, the pipe never reports end of file, and the loop would run
  // until the deadline.
  close(pipes.out[1]);
  close(pipes.err[1]);
  ProgramResult result;
  bool called = !whileRunning;
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(timeoutSeconds);
  int open = 2;
  pollfd fds[2] = {{pipes.out[0], POLLIN, 0}, {pipes.err[0], POLLIN, 0}};
  while (open > 0) {
    // The search covers all output so far, so text split between two reads is still found. An
    // empty waitFor matches the empty string, which makes the call happen before the first poll.
    // Time spent in the callback counts towards the deadline.
    if (!called && result.out.find(waitFor) != std::string::npos) {
      called = true;
      whileRunning(pid, result.out);
    }
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                    deadline - std::chrono::steady_clock::now())
                    .count();
    // Output gathered before the kill is kept, and the child is still reaped below.
    if (left <= 0) {
      result.timedOut = true;
      kill(pid, SIGKILL);
      break;
    }
    // A timeout or an interrupted poll goes back to the top, where the time left is worked out
    // again.
    if (poll(fds, 2, static_cast<int>(left)) <= 0) continue;
    for (int i = 0; i < 2; ++i) {
      // Any event leads to a read, not just POLLIN: a pipe closed without data may report only
      // POLLHUP, and the read then returns 0.
      if (fds[i].fd < 0 || fds[i].revents == 0) continue;
      char chunk[4096];
      ssize_t n = read(fds[i].fd, chunk, sizeof chunk);
      if (n > 0) {
        (i == 0 ? result.out : result.err).append(chunk, static_cast<size_t>(n));
      } else if (n == 0 || errno != EINTR) {
        close(fds[i].fd);
        // poll ignores negative descriptors, so the other stream can go on alone.
        fds[i].fd = -1;
        --open;
      }
    }
  }
  for (pollfd& fd : fds)
    if (fd.fd >= 0) close(fd.fd);
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  // A child ended by SIGKILL leaves exitCode at -1 and sets signal to 9.
  if (WIFEXITED(status)) result.exitCode = WEXITSTATUS(status);
  if (WIFSIGNALED(status)) result.signal = WTERMSIG(status);
  return result;
}

ProgramResult spawnProgram(const std::vector<std::string>& args, const std::string& workDir,
                           int timeoutSeconds,
                           const std::function<void(pid_t, const std::string&)>& whileRunning,
                           const std::string& waitFor, bool withoutTerminal) {
  Pipes pipes;
  // The child changes to workDir and then runs the program: a small shell is the portable way
  // to do that with posix_spawn.
  std::vector<std::string> argv = {"/bin/sh", "-c", "cd \"$0\" && exec \"$@\"", workDir,
                                   OXBEL_PROGRAM};
  argv.insert(argv.end(), args.begin(), args.end());
  // The pointers are taken only once argv is complete, since growing the vector can move its
  // strings. In the shell command, $0 is workDir and "$@" is the program with its arguments; exec
  // keeps the process id, so signals sent to pid reach the program itself.
  std::vector<char*> pointers;
  for (std::string& arg : argv) pointers.push_back(arg.data());
  pointers.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  if (withoutTerminal)
    posix_spawn_file_actions_addclose(&actions, 0);
  else
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, pipes.out[1], 1);
  posix_spawn_file_actions_adddup2(&actions, pipes.err[1], 2);
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  // A new session starts without a controlling terminal.
  if (withoutTerminal) posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSID);
  pid_t pid = -1;
  int rc = posix_spawn(&pid, argv[0].c_str(), &actions, &attributes, pointers.data(), environ);
  posix_spawnattr_destroy(&attributes);
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) {
    ProgramResult failed;
    failed.err = "posix_spawn failed";
    return failed;
  }
  return collect(pid, pipes, timeoutSeconds, whileRunning, waitFor);
}

}  // namespace

ProgramResult runProgram(const std::vector<std::string>& args, const std::string& workDir,
                         int timeoutSeconds,
                         std::function<void(pid_t, const std::string&)> whileRunning,
                         const std::string& waitFor) {
  return spawnProgram(args, workDir, timeoutSeconds, whileRunning, waitFor, false);
}

ProgramResult runProgramWithoutTerminal(const std::vector<std::string>& args,
                                        const std::string& workDir, int timeoutSeconds,
                                        std::function<void(pid_t, const std::string&)> whileRunning,
                                        const std::string& waitFor) {
  return spawnProgram(args, workDir, timeoutSeconds, whileRunning, waitFor, true);
}

ProgramResult runInChild(const std::function<void()>& body, int timeoutSeconds) {
  // Text still buffered here would be copied by fork and flushed by the child into the captured
  // output.
  std::fflush(stdout);
  std::fflush(stderr);
  Pipes pipes;
  pid_t pid = fork();
  if (pid == 0) {
    int null = open("/dev/null", O_RDONLY);
    dup2(null, 0);
    dup2(pipes.out[1], 1);
    dup2(pipes.err[1], 2);
    body();
    // _exit does not flush stdio, so this is done by hand; it also skips the exit handlers and
    // static destructors that the child shares with the test process.
    std::fflush(stdout);
    std::fflush(stderr);
    _exit(0);
  }
  return collect(pid, pipes, timeoutSeconds, {}, "");
}

}  // namespace oxbel::test
