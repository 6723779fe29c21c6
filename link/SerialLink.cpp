#include "link/SerialLink.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace oxbel {
namespace {

// After a hang-up, how often an idle server looks whether the device is back.
constexpr auto kReopenInterval = std::chrono::seconds(1);

struct BaudRate {
  int baud;
  speed_t speed;
};

constexpr BaudRate kBaudRates[] = {
    {50, B50},           {75, B75},           {110, B110},         {134, B134},
    {150, B150},         {200, B200},         {300, B300},         {600, B600},
    {1200, B1200},       {1800, B1800},       {2400, B2400},       {4800, B4800},
    {9600, B9600},       {19200, B19200},     {38400, B38400},     {57600, B57600},
    {115200, B115200},   {230400, B230400},   {460800, B460800},   {500000, B500000},
    {576000, B576000},   {921600, B921600},   {1000000, B1000000}, {1152000, B1152000},
    {1500000, B1500000}, {2000000, B2000000}, {2500000, B2500000}, {3000000, B3000000},
    {3500000, B3500000}, {4000000, B4000000},
};

// The table is needed because termios takes speed_t constants, which need not equal the baud
// number. When the rate is not listed, speed is left unset, so callers must test the result before
// using it.
bool speedOf(int baud, speed_t& speed) {
  for (const BaudRate& rate : kBaudRates) {
    if (rate.baud == baud) {
      speed = rate.speed;
      return true;
    }
  }
  return false;
}

// The bits that make the line raw 8N1 with the flow control asked for; a device whose read-back
// settings
// differ in any of them did not take the configuration.
constexpr tcflag_t kCheckedCflag = CSIZE | PARENB | CSTOPB | CRTSCTS | CLOCAL | CREAD;
constexpr tcflag_t kCheckedIflag =
    IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL | IXON | IXOFF | IXANY;
constexpr tcflag_t kCheckedLflag = ECHO | ECHONL | ICANON | ISIG | IEXTEN;

// tcsetattr reports success when it could apply just some of the changes, so the caller compares
// what it asked for with what the device now holds. Bits outside the masks may differ without harm
// to the check.
bool tookSettings(const termios& wanted, const termios& got) {
  return (wanted.c_cflag & kCheckedCflag) == (got.c_cflag & kCheckedCflag) &&
         (wanted.c_iflag & kCheckedIflag) == (got.c_iflag & kCheckedIflag) &&
         (wanted.c_lflag & kCheckedLflag) == (got.c_lflag & kCheckedLflag) &&
         (wanted.c_oflag & OPOST) == (got.c_oflag & OPOST) &&
         cfgetispeed(&wanted) == cfgetispeed(&got) && cfgetospeed(&wanted) == cfgetospeed(&got);
}

}  // namespace

int openSerialLine(const std::string& path, int baud, bool rtscts, std::string& error) {
  speed_t speed;
  if (!speedOf(baud, speed)) {
    error = "unsupported baud rate " + std::to_string(baud) + " for " + path;
    return -1;
  }
  // O_NOCTTY: the line must not become the server's controlling terminal, whose hang-up would
  // end the program.
  int fd = open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    error = "cannot open serial device " + path + ": " + std::strerror(errno);
    return -1;
  }
  termios settings;
  if (tcgetattr(fd, &settings) != 0) {
    error = "cannot use " + path + " as a serial device: " + std::strerror(errno);
    close(fd);
    return -1;
  }
  cfmakeraw(&settings);
  // CLOCAL: no modem lines; a bridge without carrier detect must not block or hang up the line.
  settings.c_cflag |= CLOCAL | CREAD;
  settings.c_cflag &= ~static_cast<tcflag_t>(CRTSCTS | CSTOPB);
  // RTS/CTS: the line sends only while the other end asserts CTS, and asserts RTS while the
  // server can take more, as the BBC's RS423 port does.
  if (rtscts) settings.c_cflag |= CRTSCTS;
  settings.c_iflag &= ~static_cast<tcflag_t>(IXOFF | IXANY);
  settings.c_cc[VMIN] = 1;
  settings.c_cc[VTIME] = 0;
  cfsetispeed(&settings, speed);
  cfsetospeed(&settings, speed);
  termios readBack;
  if (tcsetattr(fd, TCSANOW, &settings) != 0 || tcgetattr(fd, &readBack) != 0 ||
      !tookSettings(settings, readBack)) {
    error = "serial device " + path + " does not take raw 8N1 at " + std::to_string(baud) +
            " baud " + (rtscts ? "with RTS/CTS" : "without") + " flow control";
    close(fd);
    return -1;
  }
  // Bytes queued before the server came are no request of this session.
  tcflush(fd, TCIOFLUSH);
  return fd;
}

SerialStream::SerialStream(const SerialDevice& device, int timeoutSeconds, std::string& error)
    : device_(device),
      waiter_(timeoutSeconds),
      fd_(openSerialLine(device_.path, device_.baud, device_.rtscts, error)),
      description_("serial:" + device.path + ":" + std::to_string(device.baud) +
                   (device.rtscts ? ":rtscts" : "")) {}

SerialStream::~SerialStream() {
  if (fd_ >= 0) close(fd_);
}

void SerialStream::hangUp() {
  if (fd_ >= 0) close(fd_);
  fd_ = -1;
  nextReopen_ = std::chrono::steady_clock::now() + kReopenInterval;
}

void SerialStream::tryReopen() {
  if (std::chrono::steady_clock::now() < nextReopen_) return;
  std::string ignored;
  fd_ = openSerialLine(device_.path, device_.baud, device_.rtscts, ignored);
  if (fd_ < 0) nextReopen_ = std::chrono::steady_clock::now() + kReopenInterval;
}

void SerialStream::drop() {
  // What is left of an abandoned frame, in either direction, must not be taken for the start
  // of the next one.
  if (fd_ >= 0) tcflush(fd_, TCIOFLUSH);
}

// Without a descriptor the call still waits, then tries to reopen, and returns 0 even if that
// worked; bytes are picked up by a later call.
size_t SerialStream::readIdle(uint8_t* buffer, size_t n) {
  if (fd_ < 0) {
    waiter_.idle(-1, 0);
    tryReopen();
    return 0;
  }
  short events = waiter_.idle(fd_, POLLIN);
  if (events == 0) return 0;
  int queued = 0;
  // Queued bytes are taken before any hang-up flag is looked at, so data that arrived just before
  // the line went is still delivered; the hang-up is then handled by a later call.
  if ((events & POLLIN) != 0 && ioctl(fd_, FIONREAD, &queued) == 0 && queued > 0) {
    ssize_t got = read(fd_, buffer, n);
    if (got > 0) return static_cast<size_t>(got);
  }
  if ((events & (POLLHUP | POLLERR | POLLNVAL)) != 0) hangUp();
  return 0;
}

size_t SerialStream::readSome(uint8_t* buffer, size_t n) {
  for (;;) {
    if (fd_ < 0) throw LinkAbort("the serial line has gone while receiving a request");
    short events = waiter_.inFrame(fd_, POLLIN, "receiving a request");
    // EAGAIN or EINTR leads to another wait only while no hang-up or error flag is set. With such
    // a flag, the descriptor would keep reporting ready and the loop would spin.
    ssize_t got = read(fd_, buffer, n);
    if (got > 0) return static_cast<size_t>(got);
    if (got < 0 && (errno == EAGAIN || errno == EINTR) &&
        (events & (POLLHUP | POLLERR | POLLNVAL)) == 0)
      continue;
    // A serial line has no orderly close: a read of nothing means the line hung up.
    std::string reason =
        got < 0 && errno != EAGAIN ? std::strerror(errno) : "the serial line hung up";
    // The reason is built before this call because close may change errno. Afterwards fd_ is -1,
    // so the drop that StreamLink makes on catching LinkAbort does nothing.
    hangUp();
    throw LinkAbort(reason + " while receiving a request");
  }
}

void SerialStream::writeAll(const uint8_t* data, size_t n) {
  while (n > 0) {
    if (fd_ < 0) throw LinkAbort("the serial line has gone while sending a reply");
    // Writes first and waits only when the output queue is full. A short write moves the start
    // forward: of 300 bytes with 200 taken, the loop goes on with the last 100.
    ssize_t sent = write(fd_, data, n);
    if (sent > 0) {
      data += sent;
      n -= static_cast<size_t>(sent);
      continue;
    }
    if (sent < 0 && (errno == EAGAIN || errno == EINTR)) {
      waiter_.inFrame(fd_, POLLOUT, "sending a reply");
      continue;
    }
    std::string reason = sent < 0 ? std::strerror(errno) : "the serial line hung up";
    hangUp();
    throw LinkAbort(reason + " while sending a reply");
  }
}

std::unique_ptr<Link> openSerialLink(const LinkSettings& settings, std::string& error) {
  const std::string& name = settings.linkDevice;
  LinkDevice parsed;
  if (!parseLinkDevice(name, parsed, error) || parsed.kind != LinkDevice::Kind::kSerial) {
    error = "link device " + name + ": " + (error.empty() ? "not a serial device" : error);
    return nullptr;
  }
  error.clear();
  auto stream = std::make_unique<SerialStream>(
      SerialDevice{parsed.path, parsed.baud, parsed.rtscts}, settings.linkTimeout, error);
  if (!error.empty()) return nullptr;
  return std::make_unique<SerialLink>(std::move(stream));
}

}  // namespace oxbel
