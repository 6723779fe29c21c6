/*
 * Keeps a body in one of two places: in bytes_ while fd_ is negative, in the temporary file once
 * fd_ is open. toFile makes the move, when begin is told of a large length or append passes
 * kInMemory; read hides the difference, and text is built on read. size_ counts the bytes in
 * either place.
 */
#include "web/Body.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <utility>

namespace oxbel::web {
namespace {

// The folder of temporary files, as Linux programs choose it.
std::string temporaryFolder() {
  const char* dir = std::getenv("TMPDIR");
  return dir != nullptr && *dir != '\0' ? dir : "/tmp";
}

// An unnamed file, readable and writable by this process only, that goes when it is closed.
int unnamedFile(std::string& error) {
  const std::string dir = temporaryFolder();
  int fd = ::open(dir.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
  if (fd >= 0) return fd;
  // A file system without unnamed files: a named one, unlinked at once.
  std::string name = dir + "/oxbel-upload-XXXXXX";
  // mkostemp writes the chosen name over the six X's, so the unlink below gets the real one.
  fd = ::mkostemp(name.data(), O_CLOEXEC);
  if (fd >= 0) {
    ::unlink(name.c_str());
    return fd;
  }
  error = "cannot make a temporary file in " + dir + ": " + std::strerror(errno);
  return -1;
}

bool writeAll(int fd, const uint8_t* data, size_t n, std::string& error) {
  while (n > 0) {
    const ssize_t written = ::write(fd, data, n);
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) {
      error = std::string("cannot write the temporary file: ") + std::strerror(errno);
      return false;
    }
    data += written;
    n -= static_cast<size_t>(written);
  }
  return true;
}

}  // namespace

// size_ reads the member, not the moved-from parameter, and depends on bytes_ being declared
// before it. Bytes given here stay in memory, however many, until an append.
Body::Body(std::vector<uint8_t> bytes) : bytes_(std::move(bytes)), size_(bytes_.size()) {}

// The source is left with fd_ at -1, so the descriptor is closed only once.
Body::Body(Body&& other) noexcept
    : bytes_(std::move(other.bytes_)),
      fd_(std::exchange(other.fd_, -1)),
      size_(std::exchange(other.size_, 0)) {}

Body& Body::operator=(Body&& other) noexcept {
  if (this != &other) {
    if (fd_ >= 0) ::close(fd_);
    bytes_ = std::move(other.bytes_);
    fd_ = std::exchange(other.fd_, -1);
    size_ = std::exchange(other.size_, 0);
  }
  return *this;
}

Body::~Body() {
  if (fd_ >= 0) ::close(fd_);
}

bool Body::begin(std::optional<uint64_t> length, std::string& error) {
  if (length && *length > kInMemory) return toFile(error);
  if (length) bytes_.reserve(*length);
  return true;
}

bool Body::toFile(std::string& error) {
  if (fd_ >= 0) return true;
  fd_ = unnamedFile(error);
  if (fd_ < 0) return false;
  if (!writeAll(fd_, bytes_.data(), bytes_.size(), error)) return false;
  // Swapping with an empty vector frees the memory at once; clear() would keep the capacity.
  std::vector<uint8_t>().swap(bytes_);
  return true;
}

bool Body::append(const uint8_t* data, size_t n, std::string& error) {
  // A body of exactly 65536 bytes stays in memory; one byte more moves it.
  if (fd_ < 0 && size_ + n > kInMemory && !toFile(error)) return false;
  if (fd_ >= 0) {
    if (!writeAll(fd_, data, n, error)) return false;
  } else {
    bytes_.insert(bytes_.end(), data, data + n);
  }
  size_ += n;
  return true;
}

size_t Body::read(uint64_t at, uint8_t* out, size_t n) const {
  if (at >= size_) return 0;
  n = static_cast<size_t>(std::min<uint64_t>(n, size_ - at));
  if (fd_ < 0) {
    std::memcpy(out, bytes_.data() + at, n);
    return n;
  }
  size_t done = 0;
  while (done < n) {
    // pread leaves the file offset alone, so an append after a read still writes at the end.
    const ssize_t got = ::pread(fd_, out + done, n - done, static_cast<off_t>(at + done));
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;
    done += static_cast<size_t>(got);
  }
  return done;
}

std::string Body::text() const {
  std::string all(size_, '\0');
  all.resize(read(0, reinterpret_cast<uint8_t*>(all.data()), all.size()));
  return all;
}

}  // namespace oxbel::web
