// The in-memory link of the tests and benchmarks: a byte stream between the server's
// StreamLink and a client in the same process.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "client/Client.h"
#include "link/StreamLink.h"

namespace oxbel {

// Two in-memory queues between a client and the server, for tests and benchmarks. The server
// never waits: a frame that is not all there when the server reads it is a client that went
// away.
class MemoryStream : public ByteStream {
 public:
  size_t readSome(uint8_t* buffer, size_t n) override;
  void writeAll(const uint8_t* data, size_t n) override;
  size_t readIdle(uint8_t* buffer, size_t n) override;
  std::string description() const override { return "memory"; }

  // The client's side.
  void clientWrite(const uint8_t* data, size_t n);
  void clientWrite(const std::vector<uint8_t>& data) { clientWrite(data.data(), data.size()); }
  // Bytes the server has sent and the client not yet taken.
  size_t clientAvailable() const { return toClient_.size() - toClientPos_; }
  // Takes up to n bytes the server has sent.
  size_t clientRead(uint8_t* buffer, size_t n);
  // Discards what is queued in both directions.
  void clear();

 private:
  std::vector<uint8_t> toServer_;
  size_t toServerPos_ = 0;
  std::vector<uint8_t> toClient_;
  size_t toClientPos_ = 0;
};

// The client's side of a MemoryStream: reads fail at once when the server has sent nothing.
class MemoryTransport : public ClientTransport {
 public:
  explicit MemoryTransport(MemoryStream& stream) : stream_(stream) {}
  void write(const uint8_t* data, size_t n) override;
  void read(uint8_t* buffer, size_t n) override;
  bool available() override;

 private:
  MemoryStream& stream_;
};

}  // namespace oxbel
