/*
 * Turns the text naming a link into a LinkDevice and answers small questions about hosts and baud
 * rates. parseLinkDevice clears the result, chooses a branch by prefix and passes the remainder to
 * that kind's parser, which works from the right end, where the optional parts stand. Parsing
 * looks at text alone: it opens no device and resolves no name. After a false return the device
 * may be partly filled, so its fields count only after true.
 */
#include "link/LinkDevice.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <string_view>

#include "common/AsciiCase.h"

namespace oxbel {
namespace {

// The largest rate has seven digits, the limit parseSerial sets before converting; a longer rate
// added here would need that limit raised too.
constexpr int kStandardBaudRates[] = {
    50,     75,     110,     134,     150,     200,     300,     600,     1200,    1800,
    2400,   4800,   9600,    19200,   38400,   57600,   115200,  230400,  460800,  500000,
    576000, 921600, 1000000, 1152000, 1500000, 2000000, 2500000, 3000000, 3500000, 4000000};

// Refuses signs, blanks and empty text, so std::stoi in the parsers is given digits only; they
// limit the length themselves.
bool isDecimal(std::string_view text) {
  if (text.empty()) return false;
  for (char c : text)
    if (c < '0' || c > '9') return false;
  return true;
}

// White space as the C locale has it.
bool isSpace(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

// A host name or address, or an IPv6 address in brackets.
bool isValidHost(std::string_view host) {
  if (host.empty()) return false;
  // Without the cast, bytes from 0x80 up would be negative where char is signed and be refused as
  // control characters.
  for (char c : host)
    if (isSpace(c) || static_cast<unsigned char>(c) < 32) return false;
  if (host.front() == '[')
    return host.size() > 2 && host.back() == ']' &&
           host.substr(1, host.size() - 2).find_first_of("[]") == std::string_view::npos;
  // A bare "::1" is refused, since its colons could not be told from the one before the port.
  return host.find_first_of(":[]") == std::string_view::npos;
}

bool parseTcp(std::string_view rest, LinkDevice& device, std::string& error) {
  // The last colon divides host from port, so "[::1]:5050" gives "[::1]" and "5050".
  size_t colon = rest.rfind(':');
  if (colon == std::string_view::npos) {
    error = "no port named";
    return false;
  }
  std::string_view port = rest.substr(colon + 1);
  // At most five digits, so that the conversion below cannot overflow.
  if (!isDecimal(port) || port.size() > 5 || std::stoi(std::string(port)) > 65535) {
    error = "the port must be a number from 0 to 65535";
    return false;
  }
  if (!isValidHost(rest.substr(0, colon))) {
    error = "no valid host named";
    return false;
  }
  device.host = std::string(rest.substr(0, colon));
  device.port = std::string(port);
  return true;
}

bool parseSerial(std::string_view rest, LinkDevice& device, std::string& error) {
  device.baud = kDefaultSerialBaud;
  constexpr std::string_view kRtsCts = ":rtscts";
  device.rtscts =
      rest.size() >= kRtsCts.size() && rest.substr(rest.size() - kRtsCts.size()) == kRtsCts;
  // Must come off before the baud rate is looked for: "/dev/ttyS0:9600:rtscts" becomes
  // "/dev/ttyS0:9600", whose last part is then digits.
  if (device.rtscts) rest.remove_suffix(kRtsCts.size());
  device.path = std::string(rest);
  size_t colon = rest.rfind(':');
  if (colon != std::string_view::npos) {
    std::string_view last = rest.substr(colon + 1);
    if (last.empty()) {
      error = "the device name ends in a colon";
      return false;
    }
    // Digits after the last colon are read as a rate, even if meant as part of the path: "x:1"
    // fails, while "x:1:9600" gives path "x:1" at 9600.
    if (isDecimal(last)) {
      // At most seven digits, so that the conversion cannot overflow.
      if (last.size() > 7 || !isStandardBaudRate(std::stoi(std::string(last)))) {
        error = "unsupported baud rate " + std::string(last);
        return false;
      }
      device.path = std::string(rest.substr(0, colon));
      device.baud = std::stoi(std::string(last));
    }
  }
  // Reached with an empty path by "serial:", "serial::rtscts" and "serial::9600".
  if (device.path.empty()) {
    error = "no device named";
    return false;
  }
  return true;
}

// Takes a last part ":onestrobe" off a parallel port's text. False, with the reason in error,
// when rest holds another handshake's name: a colon after the device's last slash, which no
// parallel port device's name has.
bool parseParallelHandshake(std::string_view& rest, LinkDevice& device, std::string& error) {
  constexpr std::string_view kOneStrobe = ":onestrobe";
  device.oneStrobe = rest.size() >= kOneStrobe.size() &&
                     rest.substr(rest.size() - kOneStrobe.size()) == kOneStrobe;
  if (device.oneStrobe) rest.remove_suffix(kOneStrobe.size());
  size_t slash = rest.rfind('/');
  // The search starts at the last slash, so colons in directory names pass; without a slash the
  // whole text is searched.
  size_t colon = rest.find(':', slash == std::string_view::npos ? 0 : slash);
  if (colon == std::string_view::npos) return true;
  error = "unknown parallel handshake '" + std::string(rest.substr(colon + 1)) +
          "' (the one besides the usual is onestrobe)";
  return false;
}

}  // namespace

std::string resolvableHost(const std::string& host) {
  // The size test keeps a lone "[" from serving as both ends.
  if (host.size() >= 2 && host.front() == '[' && host.back() == ']')
    return host.substr(1, host.size() - 2);
  return host;
}

bool isLoopbackHost(const std::string& host) {
  if (equalIgnoringCase(host, "localhost")) return true;
  addrinfo hints{};
  hints.ai_socktype = SOCK_STREAM;
  // Numeric addresses only: for a name getaddrinfo fails here instead of asking a name server, and
  // the answer is false.
  hints.ai_flags = AI_NUMERICHOST;
  addrinfo* found = nullptr;
  if (getaddrinfo(resolvableHost(host).c_str(), nullptr, &hints, &found) != 0) return false;
  // One address outside loopback is enough to clear this.
  bool loopback = found != nullptr;
  for (addrinfo* a = found; a != nullptr; a = a->ai_next) {
    if (a->ai_family == AF_INET) {
      const auto* v4 = reinterpret_cast<const sockaddr_in*>(a->ai_addr);
      if ((ntohl(v4->sin_addr.s_addr) >> 24) != 127) loopback = false;
    } else if (a->ai_family == AF_INET6) {
      const auto* v6 = reinterpret_cast<const sockaddr_in6*>(a->ai_addr);
      if (!IN6_IS_ADDR_LOOPBACK(&v6->sin6_addr)) loopback = false;
    } else {
      loopback = false;
    }
  }
  freeaddrinfo(found);
  return loopback;
}

bool isStandardBaudRate(int baud) {
  for (int rate : kStandardBaudRates)
    if (rate == baud) return true;
  return false;
}

bool parseLinkDevice(const std::string& text, LinkDevice& device, std::string& error) {
  std::string_view value = text;
  // Clears what an earlier parse left; the default kind is kLpt, so the lpt branches need not set
  // it.
  device = LinkDevice();
  error.clear();
  if (value == "lpt") return true;
  if (value.substr(0, 4) == "lpt:") {
    // Keeps the colon, because the suffix is matched as ":onestrobe"; "lpt:" alone leaves ":" and
    // is refused.
    std::string_view rest = value.substr(3);
    return parseParallelHandshake(rest, device, error);
  }
  if (value.substr(0, 4) == "tcp:") {
    device.kind = LinkDevice::Kind::kTcp;
    return parseTcp(value.substr(4), device, error);
  }
  if (value.substr(0, 6) == "ppdev:") {
    device.kind = LinkDevice::Kind::kPpdev;
    std::string_view rest = value.substr(6);
    if (!parseParallelHandshake(rest, device, error)) return false;
    // Taken after the call above has cut the handshake from rest, so the path never includes it.
    device.path = std::string(rest);
    if (!device.path.empty()) return true;
    error = "no device named";
    return false;
  }
  if (value.substr(0, 7) == "serial:") {
    device.kind = LinkDevice::Kind::kSerial;
    return parseSerial(value.substr(7), device, error);
  }
  // Prefixes are matched with their case, so "TCP:" ends here.
  error = "unknown link device";
  return false;
}

}  // namespace oxbel
