/*
 * Puts a rig's server behind a loopback TCP socket: the constructor binds, starts the server and
 * hands it to a polling thread, which the destructor joins before the link is destroyed. The rig
 * must outlive this object.
 */
#include "tests/support/TcpServing.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <stdexcept>

namespace oxbel::test {

int connectToLoopback(int port) {
  const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<uint16_t>(port));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    close(fd);
    return -1;
  }
  return fd;
}

TcpServing::TcpServing(Rig& rig, int timeoutSeconds) : rig_(rig) {
  std::string error;
  auto stream = std::make_unique<TcpStream>("127.0.0.1", "0", timeoutSeconds, error);
  if (!error.empty()) throw std::runtime_error(error);
  // Port "0" lets the system choose, so the real number is read before the stream moves into the
  // link.
  port_ = stream->boundPort();
  link_ = std::make_unique<TcpLink>(std::move(stream));
  if (!rig.start(*link_)) throw std::runtime_error("the server did not start");
  thread_ = std::thread([this] {
    while (!stop_)
      if (rig_.server().requestWaiting()) rig_.server().serveRequest();
  });
}

TcpServing::~TcpServing() {
  // The loop tests the flag only between requests, so the join waits out one in progress.
  stop_ = true;
  thread_.join();
}

}  // namespace oxbel::test
