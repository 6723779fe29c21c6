/*
 * Serves one TCP client at a time over a listening socket that stays open for the life of the
 * stream. The constructor binds the first address that works. After that, readIdle does all the
 * accepting, between requests, while readSome and writeAll carry the frames on the accepted
 * connection. They all share connFd_, where -1 means no client: readIdle then waits for one, and
 * the frame calls throw LinkAbort. Each transfer is tried first, and the waiter is asked only when
 * the socket is not ready.
 */
#include "link/TcpLink.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "common/Diagnostics.h"
#include "link/LinkDevice.h"

namespace oxbel {
namespace {

bool isLoopback(const sockaddr* address) {
  if (address->sa_family == AF_INET) {
    auto* in = reinterpret_cast<const sockaddr_in*>(address);
    return (ntohl(in->sin_addr.s_addr) >> 24) == 127;
  }
  if (address->sa_family == AF_INET6) {
    auto* in6 = reinterpret_cast<const sockaddr_in6*>(address);
    return IN6_IS_ADDR_LOOPBACK(&in6->sin6_addr);
  }
  return false;
}

std::string numericHost(const sockaddr* address, socklen_t length, int& port) {
  char host[NI_MAXHOST];
  char service[NI_MAXSERV];
  if (getnameinfo(address, length, host, sizeof host, service, sizeof service,
                  NI_NUMERICHOST | NI_NUMERICSERV) != 0) {
    port = 0;
    return "?";
  }
  port = std::atoi(service);
  std::string text = host;
  // An IPv6 address has colons of its own, so brackets keep a port appended later apart from it,
  // as in "[::1]:8000".
  return address->sa_family == AF_INET6 ? "[" + text + "]" : text;
}

void setNonBlocking(int fd) { fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK); }

// "host:port" of the peer of a connected socket.
std::string peerOf(int fd) {
  sockaddr_storage peer{};
  socklen_t length = sizeof peer;
  if (getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &length) != 0) return "?";
  int port = 0;
  std::string host = numericHost(reinterpret_cast<sockaddr*>(&peer), length, port);
  return host + ":" + std::to_string(port);
}

}  // namespace

TcpStream::TcpStream(const std::string& host, const std::string& port, int timeoutSeconds,
                     std::string& error)
    : waiter_(timeoutSeconds) {
  std::string name = resolvableHost(host);
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_flags = AI_PASSIVE;
  addrinfo* found = nullptr;
  int rc = getaddrinfo(name.c_str(), port.c_str(), &hints, &found);
  if (rc != 0) {
    error = gai_strerror(rc);
    return;
  }
  // Every address found is checked, not just the one bound below, so a single address outside
  // loopback clears the flag.
  for (addrinfo* a = found; a != nullptr; a = a->ai_next)
    if (!isLoopback(a->ai_addr)) loopbackOnly_ = false;
  // Stands only if no address gets as far as a failing call; otherwise the reason of the last
  // failure replaces it, and success clears it.
  error = "no usable address";
  for (addrinfo* a = found; a != nullptr && listenFd_ < 0; a = a->ai_next) {
    int fd = socket(a->ai_family, a->ai_socktype | SOCK_CLOEXEC, a->ai_protocol);
    if (fd < 0) {
      error = std::strerror(errno);
      continue;
    }
    int on = 1;
    // Lets the server bind its port again while old connections on it linger in TIME_WAIT after a
    // restart.
    setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    if (bind(fd, a->ai_addr, a->ai_addrlen) != 0 || listen(fd, 4) != 0) {
      error = std::strerror(errno);
      close(fd);
      continue;
    }
    listenFd_ = fd;
  }
  freeaddrinfo(found);
  if (listenFd_ < 0) return;
  error.clear();
  sockaddr_storage bound{};
  socklen_t length = sizeof bound;
  // With port 0 the system picks the port, so the number shown and kept in boundPort_ has to be
  // read back from the socket.
  getsockname(listenFd_, reinterpret_cast<sockaddr*>(&bound), &length);
  std::string shown = numericHost(reinterpret_cast<sockaddr*>(&bound), length, boundPort_);
  description_ = "tcp:" + shown + ":" + std::to_string(boundPort_);
}

TcpStream::~TcpStream() {
  closeConnection();
  if (listenFd_ >= 0) close(listenFd_);
}

void TcpStream::closeConnection() {
  if (connFd_ >= 0) close(connFd_);
  // The reset makes a second call harmless and keeps a descriptor number that the system may hand
  // out again from being used here.
  connFd_ = -1;
}

void TcpStream::acceptClient() {
  int fd = accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC);
  if (fd < 0) return;
  int on = 1;
  setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
  // The read and write loops rely on EAGAIN to reach the waiter; on a blocking socket a stalled
  // client would hold recv or send past the time-out.
  setNonBlocking(fd);
  if (connFd_ >= 0) {
    // The console names both ends of the change, so that the operator sees which client
    // lost the link.
    writeConsoleLine(consoleName_ + "tcp client " + peerOf(fd) +
                     " takes over the link from tcp client " + peerOf(connFd_));
    // Closing comes after the message, because peerOf needs the old descriptor still open to name
    // its client.
    closeConnection();
  }
  connFd_ = fd;
}

size_t TcpStream::readIdle(uint8_t* buffer, size_t n) {
  // The next request is often there already: take it without waiting.
  if (connFd_ >= 0) {
    ssize_t got = recv(connFd_, buffer, n, 0);
    if (got > 0) return static_cast<size_t>(got);
    if (got == 0 || (errno != EAGAIN && errno != EINTR)) closeConnection();  // the client has gone
  }
  // A client that is idle between requests does not hold the link: a new connection takes it
  // over (one that connected and said nothing, or whose connection half died, would otherwise
  // keep every later client waiting). The server's state stays as it is.
  if (connFd_ >= 0) {
    // A time-out of 0 makes this a look, not a wait.
    pollfd waiting{listenFd_, POLLIN, 0};
    if (poll(&waiting, 1, 0) > 0 && (waiting.revents & POLLIN) != 0) {
      acceptClient();
      return 0;
    }
  }
  // Only one descriptor is waited on, so a newcomer arriving while a client is connected is
  // noticed by the look above on the next call.
  if (waiter_.idle(connFd_ >= 0 ? connFd_ : listenFd_, POLLIN) == 0) return 0;
  if (connFd_ < 0) {
    acceptClient();
    return 0;
  }
  ssize_t got = recv(connFd_, buffer, n, 0);
  if (got > 0) return static_cast<size_t>(got);
  // The failure is not thrown: with the connection closed, the next call waits on the listening
  // socket instead.
  if (got == 0 || (errno != EAGAIN && errno != EINTR)) closeConnection();
  return 0;
}

void TcpStream::waitFor(short events, const char* doing) {
  if (connFd_ < 0) throw LinkAbort(std::string("the client has gone while ") + doing);
  waiter_.inFrame(connFd_, events, doing);
}

size_t TcpStream::readSome(uint8_t* buffer, size_t n) {
  if (connFd_ < 0) throw LinkAbort("the client has gone while receiving a request");
  for (;;) {
    // The bytes are usually there already: the wait comes only when they are not, which saves
    // a poll() per request.
    ssize_t got = recv(connFd_, buffer, n, 0);
    if (got > 0) return static_cast<size_t>(got);
    if (got < 0 && (errno == EAGAIN || errno == EINTR)) {
      waitFor(POLLIN, "receiving a request");
      continue;
    }
    // The reason is taken before closeConnection, since close may change errno.
    std::string reason = got == 0 ? "the client closed the connection" : std::strerror(errno);
    closeConnection();
    throw LinkAbort(reason + " while receiving a request");
  }
}

void TcpStream::writeAll(const uint8_t* data, size_t n) {
  while (n > 0) {
    // Without MSG_NOSIGNAL, writing to a connection the client has closed would raise SIGPIPE,
    // which ends the process by default; this way it comes back as an error and becomes a
    // LinkAbort.
    ssize_t sent = send(connFd_, data, n, MSG_NOSIGNAL);
    if (sent > 0) {
      // send may take only part: if 4096 of 6000 bytes go out, the next round starts at byte 4096
      // with 1904 left.
      data += sent;
      n -= static_cast<size_t>(sent);
      continue;
    }
    if (sent < 0 && (errno == EAGAIN || errno == EINTR)) {
      waitFor(POLLOUT, "sending a reply");
      continue;
    }
    std::string reason = std::strerror(errno);
    closeConnection();
    throw LinkAbort(reason + " while sending a reply");
  }
}

}  // namespace oxbel
