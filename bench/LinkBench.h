// What the link benchmarks share beyond the test kit (whose TcpServing serves a rig over TCP on
// loopback in a thread of the benchmark): raw peers to measure the link against, and their main.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "client/Client.h"
#include "tests/support/Rig.h"
#include "tests/support/TcpServing.h"

namespace oxbel::bench {

using test::Bytes;

inline int coreCount() { return static_cast<int>(sysconf(_SC_NPROCESSORS_ONLN)); }

// A socket listening on 127.0.0.1 at a free port, for the raw peers the link is measured
// against.
inline int listenOnLoopback(int& port) {
  int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  if (bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || listen(fd, 1) != 0 ||
      getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0)
    throw std::runtime_error("cannot listen on 127.0.0.1");
  port = ntohs(address.sin_port);
  return fd;
}

// A raw peer the link is measured against: it takes one connection on 127.0.0.1 and hands it,
// with TCP_NODELAY set, to serve in a thread of its own; the connection is closed after.
class RawPeer {
 public:
  template <class Serve>
  explicit RawPeer(Serve serve) {
    listenFd_ = listenOnLoopback(port_);
    thread_ = std::thread([this, serve] {
      int fd = accept(listenFd_, nullptr, nullptr);
      int on = 1;
      setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
      serve(fd);
      close(fd);
    });
  }
  ~RawPeer() {
    thread_.join();
    close(listenFd_);
  }
  RawPeer(const RawPeer&) = delete;
  RawPeer& operator=(const RawPeer&) = delete;
  int port() const { return port_; }

 private:
  int listenFd_ = -1;
  int port_ = 0;
  std::thread thread_;
};

// The main program of a link benchmark: runs it and reports a failure on one line.
inline int benchMain(const char* name, int (*run)()) {
  try {
    return run();
  } catch (const std::exception& error) {
    std::fprintf(stderr, "%s: %s\n", name, error.what());
    return 1;
  }
}

// Opens a session (request 255 with version 240); throws when the reply is not the byte.
inline void openSession(Client& client) {
  test::sendRequest(client, test::req::openSession());
  if (!client.readReply().isByte()) throw std::runtime_error("no session");
}

inline double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

}  // namespace oxbel::bench
