#include "link/FdWaiter.h"

#include <poll.h>

#include <cerrno>
#include <chrono>
#include <string>

#include "link/Link.h"
#include "link/LinkSettings.h"

namespace oxbel {
namespace {

// While idle, a wait lasts at most this long. The keyboard and the signal pipe wake it at
// once, so it costs nothing in responsiveness.
constexpr int kIdleWaitMs = 100;

}  // namespace

short FdWaiter::inFrame(int fd, short events, const char* doing) const {
  using Clock = std::chrono::steady_clock;
  // One deadline for the whole wait, so that interruptions do not stretch it.
  const Clock::time_point deadline = Clock::now() + std::chrono::seconds(timeoutSeconds_);
  for (;;) {
    auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
    if (left < 0) left = 0;
    StopSource& stop = linkStopSource();
    pollfd fds[3] = {{fd, events, 0}, {stop.signalFd(), POLLIN, 0}, {stop.keyboardFd(), POLLIN, 0}};
    int n = poll(fds, 3, static_cast<int>(left));
    if (n < 0 && errno == EINTR) continue;
    if ((fds[1].revents | fds[2].revents) != 0 && stop.stopRequested()) throw LinkStop();
    if (fds[0].revents != 0) return fds[0].revents;
    if (n == 0 || Clock::now() >= deadline)
      throw LinkAbort("no progress for " + std::to_string(timeoutSeconds_) + " seconds while " +
                      doing);
  }
}

short FdWaiter::idle(int fd, short events) const {
  StopSource& stop = linkStopSource();
  pollfd fds[3] = {{fd, events, 0}, {stop.signalFd(), POLLIN, 0}, {stop.keyboardFd(), POLLIN, 0}};
  if (poll(fds, 3, kIdleWaitMs) <= 0) return 0;
  return fds[0].revents;
}

}  // namespace oxbel
