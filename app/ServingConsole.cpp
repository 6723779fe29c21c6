#include "app/ServingConsole.h"

#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdlib>

namespace oxbel {
namespace {

std::atomic<bool> stopSignalled{false};
static_assert(std::atomic<bool>::is_always_lock_free, "the signal handler needs a lock-free flag");

// The self-pipe: the handler writes a byte so that a poll() waiting elsewhere wakes up. The
// byte is never read back; the pipe stays readable once a signal has come, as the flag stays
// set.
int signalPipe[2] = {-1, -1};

bool terminalTaken = false;
bool restoreRegistered = false;
termios savedTerminal;

void onTerminationSignal(int) {
  int savedErrno = errno;
  stopSignalled.store(true);
  if (signalPipe[1] >= 0) {
    char byte = 1;
    ssize_t ignored = write(signalPipe[1], &byte, 1);
    (void)ignored;
  }
  errno = savedErrno;
}

void restoreTerminal() {
  if (!terminalTaken) return;
  tcsetattr(STDIN_FILENO, TCSANOW, &savedTerminal);
  terminalTaken = false;
}

void installSignalHandlers() {
  if (signalPipe[0] < 0 && pipe2(signalPipe, O_CLOEXEC | O_NONBLOCK) != 0) {
    signalPipe[0] = signalPipe[1] = -1;
  }
  struct sigaction action {};
  action.sa_handler = onTerminationSignal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  sigaction(SIGINT, &action, nullptr);
  sigaction(SIGTERM, &action, nullptr);
}

// Only a program in the terminal's foreground group takes it: a background one would be
// stopped by SIGTTOU when it changed the settings, and cannot read keys anyway.
bool ownsTerminal() { return isatty(STDIN_FILENO) != 0 && tcgetpgrp(STDIN_FILENO) == getpgrp(); }

void takeTerminal() {
  if (terminalTaken || !ownsTerminal()) return;
  if (tcgetattr(STDIN_FILENO, &savedTerminal) != 0) return;
  termios raw = savedTerminal;
  // Keys arrive one by one and are not echoed; ISIG stays on, so Ctrl-C still raises SIGINT.
  raw.c_lflag &= static_cast<tcflag_t>(~(ICANON | ECHO));
  raw.c_cc[VMIN] = 1;
  raw.c_cc[VTIME] = 0;
  if (!restoreRegistered) {
    std::atexit(restoreTerminal);
    restoreRegistered = true;
  }
  if (tcsetattr(STDIN_FILENO, TCSANOW, &raw) == 0) terminalTaken = true;
}

// The links ask the console whether to stop.
class ConsoleStop : public StopSource {
 public:
  bool stopRequested() override { return oxbel::stopRequested(); }
  int signalFd() override { return oxbel::signalFd(); }
  int keyboardFd() override { return oxbel::keyboardFd(); }
};

// Never destroyed: link threads may still ask it while the process ends.
ConsoleStop& consoleStop() {
  static ConsoleStop* stop = new ConsoleStop;
  return *stop;
}

}  // namespace

void enterServingConsole() {
  installSignalHandlers();
  takeTerminal();
  setLinkStopSource(&consoleStop());
}

void leaveServingConsole() { restoreTerminal(); }

bool stopRequested() {
  if (stopSignalled.load()) return true;
  if (!terminalTaken) return false;
  pollfd key{STDIN_FILENO, POLLIN, 0};
  return poll(&key, 1, 0) > 0 && (key.revents & POLLIN) != 0;
}

int signalFd() { return signalPipe[0]; }

int keyboardFd() { return terminalTaken ? STDIN_FILENO : -1; }

}  // namespace oxbel
