// The real system calls behind the SystemCalls interface.
#include "host/SystemCalls.h"

#include <fcntl.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <cstdlib>

namespace oxbel {

// The leading :: picks the C library's function; without it the member would call itself without
// end. The mode counts only when the flags can create a file, so readFileInfo passes 0 for its
// plain reads.
int SystemCalls::open(const char* path, int flags, mode_t mode) {
  return ::open(path, flags, mode);
}
// One call, one attempt: a short count or EINTR goes straight back to the caller. That is why
// readFileInfo loops until it has its 12 bytes or sees 0.
ssize_t SystemCalls::read(int fd, void* buffer, size_t n) { return ::read(fd, buffer, n); }
ssize_t SystemCalls::write(int fd, const void* data, size_t n) { return ::write(fd, data, n); }
ssize_t SystemCalls::pread(int fd, void* buffer, size_t n, off_t offset) {
  return ::pread(fd, buffer, n, offset);
}
ssize_t SystemCalls::pwrite(int fd, const void* data, size_t n, off_t offset) {
  return ::pwrite(fd, data, n, offset);
}
int SystemCalls::ftruncate(int fd, off_t length) { return ::ftruncate(fd, length); }
int SystemCalls::close(int fd) { return ::close(fd); }
int SystemCalls::fsync(int fd) { return ::fsync(fd); }
int SystemCalls::syncfs(int fd) { return ::syncfs(fd); }
int SystemCalls::fchmod(int fd, mode_t mode) { return ::fchmod(fd, mode); }
int SystemCalls::fstat(int fd, struct stat* st) { return ::fstat(fd, st); }
// The third argument is fixed as a lock pointer, so commands that take an int, such as F_SETFL, do
// not fit through here.
int SystemCalls::fcntl(int fd, int command, struct flock* lock) {
  return ::fcntl(fd, command, lock);
}
int SystemCalls::stat(const char* path, struct stat* st) { return ::stat(path, st); }
int SystemCalls::lstat(const char* path, struct stat* st) { return ::lstat(path, st); }
int SystemCalls::rename(const char* from, const char* to) { return ::rename(from, to); }
int SystemCalls::linkat(int fromDir, const char* from, int toDir, const char* to, int flags) {
  return ::linkat(fromDir, from, toDir, to, flags);
}
int SystemCalls::access(const char* path, int mode) { return ::access(path, mode); }
int SystemCalls::unlink(const char* path) { return ::unlink(path); }
int SystemCalls::rmdir(const char* path) { return ::rmdir(path); }
int SystemCalls::mkdir(const char* path, mode_t mode) { return ::mkdir(path, mode); }
// The chosen name is written over the X's that end pattern, so pattern must be a writable buffer.
int SystemCalls::mkstemp(char* pattern) { return ::mkstemp(pattern); }
long SystemCalls::pathconf(const char* path, int name) { return ::pathconf(path, name); }
char* SystemCalls::realpath(const char* path, char* resolved) { return ::realpath(path, resolved); }
// No terminating zero is added to target; the returned count is the only mark of its end, and a
// count equal to size may mean a cut target.
ssize_t SystemCalls::readlink(const char* path, char* target, size_t size) {
  return ::readlink(path, target, size);
}
DIR* SystemCalls::opendir(const char* path) { return ::opendir(path); }
// Null means the end or a failure; only an errno cleared beforehand tells them apart.
dirent* SystemCalls::readdir(DIR* dir) { return ::readdir(dir); }
int SystemCalls::closedir(DIR* dir) { return ::closedir(dir); }
std::FILE* SystemCalls::fopen(const char* path, const char* mode) { return std::fopen(path, mode); }
int SystemCalls::fclose(std::FILE* file) { return std::fclose(file); }
int SystemCalls::inotify_init1(int flags) { return ::inotify_init1(flags); }
int SystemCalls::inotify_add_watch(int fd, const char* path, uint32_t mask) {
  return ::inotify_add_watch(fd, path, mask);
}
int SystemCalls::inotify_rm_watch(int fd, int watch) { return ::inotify_rm_watch(fd, watch); }

// Built on the first call and shared from then on. The class has no data members, so callers share
// no state through it.
SystemCalls& realSystemCalls() {
  static SystemCalls calls;
  return calls;
}

}  // namespace oxbel
