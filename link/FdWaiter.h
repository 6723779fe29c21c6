// Waits on a byte-stream link's descriptor together with the signal pipe and the keyboard, so
// that a key press or a termination signal ends any wait at once and an idle server sleeps in
// the kernel instead of spinning.
#pragma once

namespace oxbel {

class FdWaiter {
 public:
  explicit FdWaiter(int timeoutSeconds) : timeoutSeconds_(timeoutSeconds) {}

  // Waits inside a frame until fd reports one of events, a hang-up or an error, and returns
  // its poll() events. Throws LinkAbort when timeoutSeconds pass without that (the text names
  // what was being done), LinkStop on a key or a signal.
  short inFrame(int fd, short events, const char* doing) const;

  // Waits between requests, at most about 100 ms, and returns fd's poll() events: 0 when
  // nothing came in that time, or when a key or a signal ended the wait (the serving loop
  // looks at those itself). A negative fd waits on the keyboard and the signal pipe alone.
  short idle(int fd, short events) const;

  int timeoutSeconds() const { return timeoutSeconds_; }

 private:
  int timeoutSeconds_;
};

}  // namespace oxbel
