// The system calls that the host files (HostFiles) make on files and directories, behind one
// interface so that a test can replace any of them (for instance to fail the Nth write with
// ENOSPC). Each member behaves exactly as the POSIX call of its name: the same arguments, the same
// result, and errno set on failure. HostFiles reads errno only right after a call of this
// interface, and never passes it on: what failed travels in a HostError.
#pragma once

#include <dirent.h>
#include <sys/stat.h>
#include <sys/types.h>

#include <cstdint>
#include <cstdio>

struct flock;

namespace oxbel {

class SystemCalls {
 public:
  virtual ~SystemCalls() = default;

  virtual int open(const char* path, int flags, mode_t mode);
  virtual ssize_t read(int fd, void* buffer, size_t n);
  virtual ssize_t write(int fd, const void* data, size_t n);
  virtual ssize_t pread(int fd, void* buffer, size_t n, off_t offset);
  virtual ssize_t pwrite(int fd, const void* data, size_t n, off_t offset);
  virtual int ftruncate(int fd, off_t length);
  virtual int close(int fd);
  virtual int fsync(int fd);
  virtual int syncfs(int fd);
  virtual int fchmod(int fd, mode_t mode);
  virtual int fstat(int fd, struct stat* st);
  // fcntl with a lock: F_OFD_SETLK, F_OFD_SETLKW and the other lock commands.
  virtual int fcntl(int fd, int command, struct flock* lock);
  virtual int stat(const char* path, struct stat* st);
  virtual int lstat(const char* path, struct stat* st);
  virtual int rename(const char* from, const char* to);
  virtual int linkat(int fromDir, const char* from, int toDir, const char* to, int flags);
  virtual int access(const char* path, int mode);
  virtual int unlink(const char* path);
  virtual int rmdir(const char* path);
  virtual int mkdir(const char* path, mode_t mode);
  virtual int mkstemp(char* pattern);
  virtual long pathconf(const char* path, int name);
  virtual char* realpath(const char* path, char* resolved);
  virtual ssize_t readlink(const char* path, char* target, size_t size);
  virtual DIR* opendir(const char* path);
  virtual dirent* readdir(DIR* dir);
  virtual int closedir(DIR* dir);
  // fopen and fclose: the stream of openHostFile, which its caller reads or writes.
  virtual std::FILE* fopen(const char* path, const char* mode);
  virtual int fclose(std::FILE* file);
  virtual int inotify_init1(int flags);
  virtual int inotify_add_watch(int fd, const char* path, uint32_t mask);
  virtual int inotify_rm_watch(int fd, int watch);
};

// The real calls; HostFiles uses these unless it is given others.
SystemCalls& realSystemCalls();

}  // namespace oxbel
