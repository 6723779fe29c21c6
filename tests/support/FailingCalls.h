// The real system calls of a change made in place, of which the Nth (from 1) fails with EIO, as
// a crash or a full disc would cut the change short at that call. A failed close still closes.
#pragma once

#include <cerrno>

#include "host/SystemCalls.h"

namespace oxbel::test {

class FailNthCall : public SystemCalls {
 public:
  explicit FailNthCall(int failAt) : failAt_(failAt) {}
  // Whether the call that fails has been made.
  bool failed() const { return calls_ >= failAt_; }

  int open(const char* path, int flags, mode_t mode) override {
    return fails() ? -1 : SystemCalls::open(path, flags, mode);
  }
  ssize_t read(int fd, void* buffer, size_t n) override {
    return fails() ? -1 : SystemCalls::read(fd, buffer, n);
  }
  ssize_t pread(int fd, void* buffer, size_t n, off_t offset) override {
    return fails() ? -1 : SystemCalls::pread(fd, buffer, n, offset);
  }
  ssize_t pwrite(int fd, const void* data, size_t n, off_t offset) override {
    return fails() ? -1 : SystemCalls::pwrite(fd, data, n, offset);
  }
  int fsync(int fd) override { return fails() ? -1 : SystemCalls::fsync(fd); }
  int close(int fd) override {
    const bool failing = fails();
    const int result = SystemCalls::close(fd);
    return failing ? -1 : result;
  }
  int unlink(const char* path) override { return fails() ? -1 : SystemCalls::unlink(path); }
  int lstat(const char* path, struct stat* st) override {
    return fails() ? -1 : SystemCalls::lstat(path, st);
  }
  int stat(const char* path, struct stat* st) override {
    return fails() ? -1 : SystemCalls::stat(path, st);
  }

 private:
  bool fails() {
    if (++calls_ != failAt_) return false;
    errno = EIO;
    return true;
  }
  int failAt_;
  int calls_ = 0;
};

}  // namespace oxbel::test
