// What the link benchmarks share beyond the test kit: the server of a rig serving over TCP on
// loopback in a thread of the benchmark, raw peers to measure it against, and their main.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "app/Settings.h"
#include "client/Client.h"
#include "host/MyServer.h"
#include "link/OpenLink.h"
#include "link/TcpLink.h"
#include "tests/support/Rig.h"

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

// The server of a rig on 127.0.0.1, a free port, serving in its own thread as the serving loop
// does.
class ServerThread {
 public:
  explicit ServerThread(test::Rig& rig) : rig_(rig) {
    ProgramSettings settings = rig.settings;
    settings.linkDevice = "tcp:127.0.0.1:0";
    std::string error;
    link_ = openLink(settings, error);
    if (link_ == nullptr) throw std::runtime_error(error);
    port_ = static_cast<TcpLink&>(*link_).stream().boundPort();
    if (!rig.start(*link_)) throw std::runtime_error("the server did not start");
    thread_ = std::thread([this] {
      while (!stop_)
        if (rig_.server().requestWaiting()) rig_.server().serveRequest();
    });
  }
  ~ServerThread() {
    stop_ = true;
    thread_.join();
  }
  ServerThread(const ServerThread&) = delete;
  ServerThread& operator=(const ServerThread&) = delete;
  int port() const { return port_; }

 private:
  test::Rig& rig_;
  std::unique_ptr<Link> link_;
  int port_ = 0;
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

// Opens a session (request 255 with version 240); throws when the reply is not the byte.
inline void openSession(Client& client) {
  for (const Bytes& frame : test::req::openSession()) client.sendFrame(frame);
  if (!client.readReply().isByte()) throw std::runtime_error("no session");
}

inline double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

}  // namespace oxbel::bench
