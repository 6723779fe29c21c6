#include "client/Client.h"

#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "common/ByteOrder.h"
#include "link/Link.h"
#include "link/LinkDevice.h"
#include "link/StreamLink.h"

namespace oxbel {

std::string Reply::errorText() const {
  if (data.size() < 2) return {};
  // The text runs from byte 1 to the zero byte that ends the reply.
  size_t end = data.size();
  // The zero byte is dropped only if present. Data of 17, 'B', 'a', 'd', 0 gives "Bad", and a
  // number followed by just a zero gives an empty text.
  if (data.back() == 0) --end;
  return std::string(data.begin() + 1, data.begin() + end);
}

// A word that is not wholly there reads as 0: with 8 bytes of data, word(1) is the last four and
// word(2) is 0.
uint32_t Reply::word(size_t i) const {
  if (data.size() < 4 * i + 4) return 0;
  return getWord(data.data() + 4 * i);
}

FdTransport::~FdTransport() {
  if (fd_ >= 0) close(fd_);
}

FdTransport::FdTransport(int fd, int timeoutMs) : fd_(fd), timeoutMs_(timeoutMs) {
  // Adds the flag to those already set. On a blocking descriptor a read or write could wait past
  // the time-out.
  fcntl(fd_, F_SETFL, fcntl(fd_, F_GETFL) | O_NONBLOCK);
}

void FdTransport::write(const uint8_t* data, size_t n) {
  while (n > 0) {
    ssize_t sent = ::write(fd_, data, n);
    if (sent > 0) {
      data += sent;
      n -= static_cast<size_t>(sent);
    } else if (sent < 0 && errno == EAGAIN) {
      waitFor(POLLOUT);
    } else if (sent < 0 && (errno == EPIPE || errno == ECONNRESET)) {
      throw LinkClosedError("the server closed the link");
    } else if (sent == 0 || errno != EINTR) {
      throw ClientError(std::string("cannot send: ") + std::strerror(errno));
    }
  }
}

// The time-out applies to each wait, not to a whole transfer, so a slow but steady server is never
// cut off. poll also returns on an error or hang-up, which the caller's next read or write then
// reports.
void FdTransport::waitFor(short events) {
  for (;;) {
    pollfd fd = {fd_, events, 0};
    int ready = poll(&fd, 1, timeoutMs_);
    if (ready > 0) return;
    if (ready == 0) {
      // The time waited, as a person gives it: whole seconds when it is some.
      const std::string waited = timeoutMs_ % 1000 == 0 ? std::to_string(timeoutMs_ / 1000) + " s"
                                                        : std::to_string(timeoutMs_) + " ms";
      throw ClientError(events == POLLIN ? "no reply from the server in " + waited
                                         : "the server took no data in " + waited);
    }
    if (errno != EINTR) throw ClientError(std::string("cannot wait: ") + std::strerror(errno));
  }
}

void FdTransport::read(uint8_t* buffer, size_t n) {
  while (n > 0) {
    if (inputPos_ < inputEnd_) {
      size_t taken = std::min(n, inputEnd_ - inputPos_);
      std::memcpy(buffer, input_ + inputPos_, taken);
      inputPos_ += taken;
      buffer += taken;
      n -= taken;
      continue;
    }
    // A large remainder is read straight into place; a small one through the read-ahead.
    bool direct = n >= sizeof input_;
    ssize_t got = ::read(fd_, direct ? buffer : input_, direct ? n : sizeof input_);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0 && errno == EAGAIN) {
      waitFor(POLLIN);
      continue;
    }
    if (got == 0 || (got < 0 && errno == ECONNRESET))
      throw LinkClosedError("the server closed the link");
    if (got < 0) throw ClientError(std::string("cannot receive: ") + std::strerror(errno));
    if (direct) {
      buffer += got;
      n -= static_cast<size_t>(got);
    } else {
      inputPos_ = 0;
      inputEnd_ = static_cast<size_t>(got);
    }
  }
}

bool FdTransport::available() {
  // poll knows nothing of bytes already taken into the buffer, so these are checked first.
  if (inputPos_ < inputEnd_) return true;
  pollfd fd = {fd_, POLLIN, 0};
  return poll(&fd, 1, 0) > 0;
}

int connectTcp(const std::string& host, const std::string& port) {
  std::string name = resolvableHost(host);
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* found = nullptr;
  int rc = getaddrinfo(name.c_str(), port.c_str(), &hints, &found);
  if (rc != 0) throw ClientError("cannot resolve " + host + ": " + gai_strerror(rc));
  std::string error = "no address";
  int fd = -1;
  // Tries the addresses in turn until one connects; if none does, the message gives the last
  // connect error.
  for (addrinfo* a = found; a != nullptr && fd < 0; a = a->ai_next) {
    fd = socket(a->ai_family, a->ai_socktype | SOCK_CLOEXEC, a->ai_protocol);
    if (fd < 0) continue;
    if (connect(fd, a->ai_addr, a->ai_addrlen) != 0) {
      error = std::strerror(errno);
      close(fd);
      fd = -1;
    }
  }
  freeaddrinfo(found);
  if (fd < 0) throw ClientError("cannot connect to " + host + ":" + port + ": " + error);
  int on = 1;
  // Sends small frames at once, where the system might otherwise hold them back for an
  // acknowledgement and lengthen each round trip.
  setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
  return fd;
}

void Client::sendFrame(const uint8_t* data, size_t n) {
  uint8_t header[8];
  int headerLength = encodeRequestHeader(static_cast<uint32_t>(n), header);
  if (n > 4096) {
    // A large frame goes out without being copied.
    transport_.write(header, headerLength);
    transport_.write(data, n);
    return;
  }
  // Header and data go out in one write, and frame_ keeps its storage between calls.
  frame_.assign(header, header + headerLength);
  frame_.insert(frame_.end(), data, data + n);
  transport_.write(frame_.data(), frame_.size());
}

void Client::sendFrame(const std::string& text) {
  sendFrame(reinterpret_cast<const uint8_t*>(text.data()), text.size());
}

void Client::sendWords(const std::vector<uint32_t>& words) {
  std::vector<uint8_t> bytes;
  for (uint32_t w : words) {
    bytes.resize(bytes.size() + 4);
    putWord(bytes.data() + bytes.size() - 4, w);
  }
  sendFrame(bytes);
}

Reply Client::readReply() {
  Reply reply;
  readReply(reply);
  return reply;
}

void Client::readReply(Reply& reply) {
  uint8_t header[4];
  transport_.read(header, 4);
  if (header[0] != 0xAA || header[1] != 0xAA || header[2] != kSync)
    throw ClientError("reply frame without its sync bytes");
  reply.type = header[3];
  uint32_t length;
  // Short replies carry their length in the type itself: kReplyShortData + 5 means 5 bytes of
  // data, with no length bytes between.
  if (reply.type >= kReplyShortData) {
    length = reply.type - kReplyShortData;
  } else {
    uint8_t bytes[3] = {};
    int count = reply.type == kReplyError ? 1 : reply.type == kReplyLongData ? 3 : 2;
    transport_.read(bytes, count);
    // The low byte comes first, and bytes not sent stay 0 from the initialisation: 0x34, 0x12
    // gives 0x1234, or 4660.
    length = bytes[0] | (bytes[1] << 8) | (bytes[2] << 16);
  }
  reply.data.resize(length);
  if (length > 0) transport_.read(reply.data.data(), length);
}

}  // namespace oxbel
