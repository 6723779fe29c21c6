/*
 * Keeps one vector for each direction, with a position marking how much of it has been read.
 * Writers append and readers advance the position; a queue read to its end is emptied and starts
 * again at 0. Nothing waits or locks, so client and server take turns: a request must be queued
 * before the server reads it, and the reply before the client does.
 */
#include "tests/support/MemoryStream.h"

#include <algorithm>

#include "link/Link.h"

namespace oxbel {

size_t MemoryStream::readSome(uint8_t* buffer, size_t n) {
  size_t available = toServer_.size() - toServerPos_;
  if (available == 0) throw LinkAbort("the client sent no more data");
  // May return less than was asked for: 5 bytes queued and n of 8 give 5.
  size_t taken = std::min(available, n);
  std::copy_n(toServer_.data() + toServerPos_, taken, buffer);
  toServerPos_ += taken;
  if (toServerPos_ == toServer_.size()) {
    toServer_.clear();
    toServerPos_ = 0;
  }
  return taken;
}

size_t MemoryStream::readIdle(uint8_t* buffer, size_t n) {
  // An empty queue gives 0 here, where readSome would throw.
  return toServerPos_ < toServer_.size() ? readSome(buffer, n) : 0;
}

void MemoryStream::writeAll(const uint8_t* data, size_t n) {
  toClient_.insert(toClient_.end(), data, data + n);
}

void MemoryStream::clientWrite(const uint8_t* data, size_t n) {
  toServer_.insert(toServer_.end(), data, data + n);
}

size_t MemoryStream::clientRead(uint8_t* buffer, size_t n) {
  // Nothing to take may mean an empty queue with no storage behind it: copy nothing at all.
  size_t taken = std::min(n, clientAvailable());
  if (taken == 0) return 0;
  std::copy_n(toClient_.data() + toClientPos_, taken, buffer);
  toClientPos_ += taken;
  if (toClientPos_ == toClient_.size()) {
    toClient_.clear();
    toClientPos_ = 0;
  }
  return taken;
}

void MemoryStream::clear() {
  toServer_.clear();
  toServerPos_ = 0;
  toClient_.clear();
  toClientPos_ = 0;
}

void MemoryTransport::write(const uint8_t* data, size_t n) { stream_.clientWrite(data, n); }

void MemoryTransport::read(uint8_t* buffer, size_t n) {
  // Checked before anything is taken: with 3 bytes queued and n of 4 this throws and the 3 stay
  // queued.
  if (stream_.clientAvailable() < n) throw ClientError("the server sent no reply");
  stream_.clientRead(buffer, n);
}

bool MemoryTransport::available() { return stream_.clientAvailable() > 0; }

}  // namespace oxbel
