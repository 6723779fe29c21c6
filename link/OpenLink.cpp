#include "link/OpenLink.h"

#include "common/Diagnostics.h"
#include "link/TcpLink.h"

namespace oxbel {

std::unique_ptr<Link> openPortLink(const ProgramSettings& settings);
std::unique_ptr<Link> openSerialLink(const ProgramSettings& settings);

namespace {

std::unique_ptr<Link> openTcpLink(const ProgramSettings& settings) {
  // tcp:HOST:PORT, where HOST may be a bracketed IPv6 address holding colons.
  std::string rest = settings.linkDevice.substr(4);
  size_t colon = rest.rfind(':');
  std::string host = rest.substr(0, colon);
  std::string port = colon == std::string::npos ? "" : rest.substr(colon + 1);
  std::string error;
  auto stream = std::make_unique<TcpStream>(host, port, settings.linkTimeout, error);
  if (!error.empty()) fatalError("cannot listen at " + settings.linkDevice + ": " + error);
  if (!stream->loopbackOnly()) {
    std::string text = "warning: " + stream->description() +
                       " is reachable from other machines, and the link has no login: anyone "
                       "who can reach the port can read and change the volumes\n";
    std::fputs(wrapText("Oxbel: ", text, 80).c_str(), stderr);
  }
  return std::make_unique<TcpLink>(std::move(stream));
}

class IdleLink : public Link {
 public:
  void reset() override {}
  bool pending() override { return false; }
  int receive(uint8_t*, int) override { throw LinkAbort("no link is open"); }
  void send(const uint8_t*, uint8_t, int) override { throw LinkAbort("no link is open"); }
  std::string description() const override { return "none"; }
};

}  // namespace

std::unique_ptr<Link> openLink(const ProgramSettings& settings) {
  const std::string& device = settings.linkDevice;
  if (device.rfind("tcp:", 0) == 0) return openTcpLink(settings);
  if (device.rfind("serial:", 0) == 0) return openSerialLink(settings);
  return openPortLink(settings);
}

std::unique_ptr<Link> makeIdleLink() { return std::make_unique<IdleLink>(); }

}  // namespace oxbel
