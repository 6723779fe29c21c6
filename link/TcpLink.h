// A byte-stream link over TCP: the server listens and serves one client at a time; a new client
// takes the link over from one that is idle between requests.
#pragma once

#include <memory>
#include <string>

#include "link/FdWaiter.h"
#include "link/StreamLink.h"

namespace oxbel {

class TcpStream : public ByteStream {
 public:
  // Listens at host:port (port 0 picks a free port). On failure, error holds the reason and
  // the stream is not usable.
  TcpStream(const std::string& host, const std::string& port, int timeoutSeconds,
            std::string& error);
  ~TcpStream() override;

  size_t readSome(uint8_t* buffer, size_t n) override;
  void writeAll(const uint8_t* data, size_t n) override;
  size_t readIdle(uint8_t* buffer, size_t n) override;
  // A frame abandoned for want of progress leaves the connection as it is: the client, an
  // emulated BBC after ESCAPE or BREAK in the middle of a frame, goes on with the next request
  // on it. A connection that failed or closed is closed by the call that found it so.
  std::string description() const override { return description_; }

  // The port actually bound, and whether every address the host names is a loopback address.
  int boundPort() const { return boundPort_; }
  bool loopbackOnly() const { return loopbackOnly_; }
  void nameOnConsole(bool named) { consoleName_ = named ? description_ + ": " : std::string(); }

 private:
  // Waits for the connection to be ready for events; throws LinkAbort after the time-out and
  // LinkStop on a key or a signal.
  void waitFor(short events, const char* doing);
  void closeConnection();
  // Accepts the connection waiting on the listening socket; it replaces the current one.
  void acceptClient();

  int listenFd_ = -1;
  int connFd_ = -1;
  FdWaiter waiter_;
  int boundPort_ = 0;
  bool loopbackOnly_ = true;
  std::string description_;
  std::string consoleName_;
};

// The stream with the link on top, owned together.
class TcpLink : public StreamLink {
 public:
  explicit TcpLink(std::unique_ptr<TcpStream> stream)
      : StreamLink(*stream), stream_(std::move(stream)) {}
  TcpStream& stream() { return *stream_; }
  void nameOnConsole(bool named) override { stream_->nameOnConsole(named); }

 private:
  std::unique_ptr<TcpStream> stream_;
};

}  // namespace oxbel
