// The text that names a link device, as the configuration file, the settings line and
// oxbel-client write it: "lpt[:onestrobe]" (direct port access), "ppdev:PATH[:onestrobe]",
// "tcp:HOST:PORT" and "serial:PATH[:BAUD][:rtscts]".
#pragma once

#include <string>

namespace oxbel {

constexpr int kDefaultSerialBaud = 115200;

struct LinkDevice {
  enum class Kind { kLpt, kPpdev, kTcp, kSerial };
  Kind kind = Kind::kLpt;
  std::string path;  // ppdev and serial: the device file
  std::string host;  // tcp: a name, an address, or an IPv6 address in brackets ("[::1]")
  std::string port;  // tcp: decimal, 0 to 65535
  int baud = kDefaultSerialBaud;  // serial
  bool rtscts = false;            // serial: hardware flow control on the RTS and CTS lines
  // lpt and ppdev: one STROBE pulse a byte instead of two (see link/PortLink.h), for a client
  // built for that handshake.
  bool oneStrobe = false;
};

// Reads text into device. False, with the reason in error, when text names no link device:
//   tcp:HOST:PORT    HOST is everything before the last colon: a name or an address without
//                    colons, blanks or brackets, or an IPv6 address in brackets; PORT at most
//                    five digits, up to 65535.
//   lpt, lpt:onestrobe
//   ppdev:PATH       PATH not empty; a last part ":onestrobe" chooses the one-strobe handshake,
//                    and any other colon in PATH's last component is refused as a misspelling
//                    of it.
//   serial:PATH      a last colon-separated part "rtscts" turns on hardware flow control; then
//   serial:PATH:BAUD a last part of digits is the baud rate and must be a standard one;
//   ...[:rtscts]     otherwise the whole rest is the path, which may hold colons
//                    (/dev/serial/by-path/...) but not end in one.
bool parseLinkDevice(const std::string& text, LinkDevice& device, std::string& error);

// The host as the resolver takes it: an IPv6 address without its brackets, any other as it is.
std::string resolvableHost(const std::string& host);

// True when host is a loopback address (127.0.0.0/8, ::1, with or without brackets) or the name
// localhost. Other names are not looked up: a name that resolves to loopback today may not
// tomorrow, so it counts as any other address.
bool isLoopbackHost(const std::string& host);

// True when baud is one of the standard rates a serial line can be set to (50 to 4000000).
bool isStandardBaudRate(int baud);

}  // namespace oxbel
