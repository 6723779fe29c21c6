/*
 * Writes a byte buffer to a path the operator gave and reports failure as an errno. Links are
 * followed by hand, because a rename onto a link would replace the link itself. A regular or
 * missing file then goes through a temporary in the same directory, as rename cannot cross file
 * systems; other kinds are opened and written in place.
 */
#include "volume/Output.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <filesystem>

namespace oxbel::volume::output {

namespace {

// Writes all of data; 0, or the errno of the failure.
int writeAll(int fd, const std::vector<uint8_t>& data) {
  size_t done = 0;
  while (done < data.size()) {
    ssize_t n = ::write(fd, data.data() + done, data.size() - done);
    // A call interrupted by a signal is tried again; a partial write moves done on and the loop
    // sends the rest.
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return errno;
    done += static_cast<size_t>(n);
  }
  return 0;
}

int replaceRegularFile(const std::string& path, const std::vector<uint8_t>& data,
                       const struct stat* old) {
  const std::filesystem::path target(path);
  const std::string dir = target.has_parent_path() ? target.parent_path().string() : ".";
  std::string temporary = dir + "/.oxbel-volume-XXXXXX";
  int fd = mkostemp(temporary.data(), O_CLOEXEC);
  if (fd < 0) return errno;
  mode_t mode = 0;
  if (old != nullptr) {
    mode = old->st_mode & 07777;
  } else {
    // The mask can be read only by setting it, so it is put straight back. A mask of 022 gives a
    // new file 0644.
    const mode_t mask = umask(0);
    umask(mask);
    mode = 0666 & ~mask;
  }
  int error = fchmod(fd, mode) != 0 ? errno : writeAll(fd, data);
  // The data must be on the disc before the rename, or a crash could leave the new name on an
  // incomplete file.
  if (error == 0 && fsync(fd) != 0) error = errno;
  if (close(fd) != 0 && error == 0) error = errno;
  if (error == 0 && rename(temporary.c_str(), path.c_str()) != 0) error = errno;
  if (error != 0) {
    unlink(temporary.c_str());
    return error;
  }
  // The new name itself reaches the disc too.
  int dirFd = open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dirFd >= 0) {
    fsync(dirFd);
    close(dirFd);
  }
  return 0;
}

}  // namespace

int write(const std::string& path, const std::vector<uint8_t>& data) {
  if (path == "-") {
    std::fflush(stdout);
    return writeAll(STDOUT_FILENO, data);
  }
  std::string at = path;
  for (int links = 0;; ++links) {
    struct stat st;
    if (lstat(at.c_str(), &st) != 0) {
      if (errno != ENOENT) return errno;
      return replaceRegularFile(at, data, nullptr);
    }
    if (S_ISREG(st.st_mode)) return replaceRegularFile(at, data, &st);
    if (!S_ISLNK(st.st_mode)) break;
    // Forty links are followed; one more is taken for a loop.
    if (links == 40) return ELOOP;
    std::vector<char> target(static_cast<size_t>(PATH_MAX) + 1);
    ssize_t n = readlink(at.c_str(), target.data(), target.size() - 1);
    if (n < 0) return errno;
    const std::string next(target.data(), static_cast<size_t>(n));
    const std::filesystem::path from(at);
    // A relative target counts from the link's own directory: a/b leading to c gives a/c.
    at = (!next.empty() && next[0] == '/') || !from.has_parent_path()
             ? next
             : (from.parent_path() / next).string();
  }
  int fd = open(at.c_str(), O_WRONLY | O_CLOEXEC);
  if (fd < 0) return errno;
  int error = writeAll(fd, data);
  if (close(fd) != 0 && error == 0) error = errno;
  return error;
}

}  // namespace oxbel::volume::output
