#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "server/RequestLog.h"

namespace oxbel {

namespace {

// What a destination is when it cannot be a log, or null when it can.
const char* refusedKind(const struct stat& status) {
  if (S_ISREG(status.st_mode) || S_ISCHR(status.st_mode)) return nullptr;
  if (S_ISFIFO(status.st_mode)) return "a FIFO";
  if (S_ISSOCK(status.st_mode)) return "a socket";
  if (S_ISDIR(status.st_mode)) return "a directory";
  if (S_ISBLK(status.st_mode)) return "a block device";
  return "something else";
}

}  // namespace

std::unique_ptr<RequestLog> RequestLog::appendingTo(const std::string& path, std::string& error) {
  const auto refused = [&](const struct stat& status) {
    const char* kind = refusedKind(status);
    if (kind != nullptr)
      error = std::string("it is ") + kind + ", not a regular file or a character device";
    return kind != nullptr;
  };
  // A FIFO is looked at before it is opened: opening one without a reader would wait for one,
  // or with O_NONBLOCK fail with a reason that names no FIFO.
  struct stat status {};
  if (stat(path.c_str(), &status) == 0 && refused(status)) return nullptr;
  // O_NONBLOCK: neither the open nor a write waits for a device; the writer waits for it
  // itself, where it can see the stop. O_NOCTTY: a terminal as the log does not become the
  // program's controlling terminal.
  const int fd =
      ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NOCTTY | O_NONBLOCK, 0666);
  if (fd < 0) {
    error = std::strerror(errno);
    return nullptr;
  }
  // What was opened is what is written: a FIFO put in the place after the look is refused too.
  const bool looked = fstat(fd, &status) == 0;
  if (!looked) error = std::strerror(errno);
  if (!looked || refused(status)) {
    ::close(fd);
    return nullptr;
  }
  return std::unique_ptr<RequestLog>(new RequestLog(fd, path));
}

}  // namespace oxbel
