// What the benchmarks that measure against plain system calls share: the plain writes and syncs
// of their baselines.
#pragma once

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace oxbel::bench {

// Writes a whole file with plain system calls, fsyncing it when sync is set; a failure ends the
// benchmark with the path and the reason.
inline void writeAll(const std::string& path, const uint8_t* data, size_t n, bool sync) {
  int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  bool ok = fd >= 0;
  while (ok && n > 0) {
    ssize_t written = write(fd, data, n);
    ok = written > 0;
    if (ok) {
      data += written;
      n -= static_cast<size_t>(written);
    }
  }
  if (ok && sync) ok = fsync(fd) == 0;
  if (fd >= 0 && close(fd) != 0) ok = false;
  if (!ok) {
    std::perror(path.c_str());
    std::exit(1);
  }
}

// Forces everything written to the file system holding dir to the disc.
inline void syncFileSystem(const std::string& dir) {
  int fd = open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd >= 0) {
    syncfs(fd);
    close(fd);
  }
}

}  // namespace oxbel::bench
