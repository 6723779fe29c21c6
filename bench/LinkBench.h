// What the link benchmarks share: a scratch working directory with the volumes the server
// needs, the server serving over TCP on loopback in a thread of the benchmark, and a client
// connected to it.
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
#include <filesystem>
#include <fstream>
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

namespace oxbel::bench {

using Bytes = std::vector<uint8_t>;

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

// A temporary directory holding volumes/OxBoot and quicky/_, each with drives 0 and 2;
// removed with everything in it.
class ScratchDir {
 public:
  ScratchDir() {
    std::string pattern = (std::filesystem::temp_directory_path() / "oxbel-bench-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("cannot make a directory");
    path_ = pattern;
    for (const char* drive : {"volumes/OxBoot/0", "volumes/OxBoot/2", "quicky/_/0", "quicky/_/2"})
      std::filesystem::create_directories(path_ + "/" + drive);
  }
  ~ScratchDir() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  ScratchDir(const ScratchDir&) = delete;
  ScratchDir& operator=(const ScratchDir&) = delete;

  const std::string& path() const { return path_; }
  // Writes an Acorn file of directory $ on drive 0 (host name "_do" + name).
  void writeAcornFile(const std::string& name, const Bytes& data) const {
    std::ofstream out(path_ + "/volumes/OxBoot/0/_do" + name, std::ios::binary);
    out.write(reinterpret_cast<const char*>(data.data()),
              static_cast<std::streamsize>(data.size()));
    if (!out) throw std::runtime_error("cannot write " + name);
  }

 private:
  std::string path_;
};

// The server on 127.0.0.1, a free port, serving in its own thread as the serving loop does.
class ServerThread {
 public:
  explicit ServerThread(const ScratchDir& dir) {
    settings_.volumesPath = dir.path() + "/volumes";
    settings_.quickyPath = dir.path() + "/quicky";
    settings_.linkDevice = "tcp:127.0.0.1:0";
    std::string error;
    link_ = openLink(settings_, error);
    if (link_ == nullptr) throw std::runtime_error(error);
    port_ = static_cast<TcpLink&>(*link_).stream().boundPort();
    server_ = std::make_unique<MyServer>(settings_, *link_);
    if (!server_->start()) throw std::runtime_error("the server did not start");
    thread_ = std::thread([this] {
      while (!stop_)
        if (server_->requestWaiting()) server_->serveRequest();
    });
  }
  ~ServerThread() {
    stop_ = true;
    thread_.join();
  }
  int port() const { return port_; }

 private:
  ProgramSettings settings_;
  std::unique_ptr<Link> link_;
  std::unique_ptr<MyServer> server_;
  int port_ = 0;
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

// Opens a session (request 255 with version 240); throws when the reply is not the byte.
inline void openSession(Client& client) {
  client.sendFrame(Bytes{255, 240});
  if (!client.readReply().isByte()) throw std::runtime_error("no session");
}

inline double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

}  // namespace oxbel::bench
