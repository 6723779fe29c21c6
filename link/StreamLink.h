// Links over a byte stream (a TCP connection or a serial line). Request and
// reply frames travel exactly as on the parallel port, without the byte handshake: the stream's
// own flow control replaces it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <string>
#include <vector>

#include "link/Link.h"

namespace oxbel {

// The server's end of a byte stream.
class ByteStream {
 public:
  virtual ~ByteStream() = default;
  // Waits until bytes can be read, without waiting inside a frame for longer than the link's
  // time-out, and reads at least one and at most n of them. Throws LinkAbort when the peer has
  // gone or stalled, LinkStop on a key or a signal.
  virtual size_t readSome(uint8_t* buffer, size_t n) = 0;
  // Writes all n bytes. Throws like readSome.
  virtual void writeAll(const uint8_t* data, size_t n) = 0;
  // Waits between requests, a short while at most (see Link::pending), and reads at most n of
  // the bytes that have arrived; 0 when none came. Never throws: a connection found broken here
  // is dropped, and the next request is looked for afresh.
  virtual size_t readIdle(uint8_t* buffer, size_t n) = 0;
  // Forgets a connection that failed, so that the next request is looked for afresh.
  virtual void drop() {}
  virtual std::string description() const = 0;
};

class StreamLink : public Link {
 public:
  explicit StreamLink(ByteStream& stream) : stream_(stream) {}

  void reset() override;
  bool pending() override;
  int receive(uint8_t* buffer, int capacity) override;
  void send(const uint8_t* data, uint8_t type, int length) override;
  std::string description() const override { return stream_.description(); }

 private:
  uint8_t nextByte();
  void fill();

  ByteStream& stream_;
  uint8_t input_[4096];
  size_t inputPos_ = 0;
  size_t inputEnd_ = 0;
  std::vector<uint8_t> output_;
};

}  // namespace oxbel
