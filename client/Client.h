// The client's side of the link protocol: encodes request frames and decodes reply frames over
// a byte stream. Used by the tests, the benchmarks and the oxbel-client program.
#pragma once

#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

#include "common/Protocol.h"

namespace oxbel {

class ClientError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The server closed the connection, or reset it.
class LinkClosedError : public ClientError {
 public:
  using ClientError::ClientError;
};

struct Reply {
  uint8_t type = 0;
  std::vector<uint8_t> data;  // an error reply's data: number, text, zero byte

  bool isError() const { return type == kReplyError; }
  bool isText() const { return type == kReplyText; }
  bool isEmpty() const { return type == kReplyEmpty; }
  bool isByte() const { return type == kReplyByte; }
  uint8_t errorNumber() const { return data.empty() ? 0 : data[0]; }
  std::string errorText() const;
  std::string text() const { return std::string(data.begin(), data.end()); }
  uint8_t byte() const { return data.empty() ? 0 : data[0]; }
  // Little-endian 32-bit word i of the data.
  uint32_t word(size_t i) const;
};

class ClientTransport {
 public:
  virtual ~ClientTransport() = default;
  virtual void write(const uint8_t* data, size_t n) = 0;
  // Reads exactly n bytes; throws ClientError when they do not come.
  virtual void read(uint8_t* buffer, size_t n) = 0;
  // True when a reply byte is waiting (without blocking).
  virtual bool available() = 0;
};

// A connected socket or a serial line, by file descriptor; reads give up after timeoutMs.
class FdTransport : public ClientTransport {
 public:
  // Takes over fd and makes it non-blocking, so that every wait has the time-out.
  FdTransport(int fd, int timeoutMs);
  ~FdTransport() override;
  void write(const uint8_t* data, size_t n) override;
  void read(uint8_t* buffer, size_t n) override;
  bool available() override;
  int fd() const { return fd_; }

 private:
  // Waits for the descriptor to be ready for events; throws ClientError after timeoutMs.
  void waitFor(short events);

  int fd_;
  int timeoutMs_;
  // Bytes read ahead: a reply's header and data usually come in one read.
  uint8_t input_[65536];
  size_t inputPos_ = 0;
  size_t inputEnd_ = 0;
};

// Connects to host:port; throws ClientError with the reason.
int connectTcp(const std::string& host, const std::string& port);

class Client {
 public:
  explicit Client(ClientTransport& transport) : transport_(transport) {}

  // One request frame: sync, length, data.
  void sendFrame(const uint8_t* data, size_t n);
  void sendFrame(const std::vector<uint8_t>& data) { sendFrame(data.data(), data.size()); }
  void sendFrame(const std::string& text);
  // A frame of little-endian 32-bit words.
  void sendWords(const std::vector<uint32_t>& words);

  Reply readReply();
  // Reads a reply into reply, reusing its storage (for hot loops).
  void readReply(Reply& reply);

 private:
  ClientTransport& transport_;
  std::vector<uint8_t> frame_;
};

}  // namespace oxbel
