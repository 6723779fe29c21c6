/*
 * Chooses the opener for a link by the kind parsed from the settings' device text. Failures travel
 * as a null pointer with the reason in error, to which the device text is added here for parse and
 * TCP failures. The serial and port openers receive the settings whole, and openPortLink parses
 * the text again for itself.
 */
#include "link/OpenLink.h"

#include "common/Diagnostics.h"
#include "link/LinkDevice.h"
#include "link/PortLink.h"
#include "link/SerialLink.h"
#include "link/TcpLink.h"

namespace oxbel {

namespace {

std::unique_ptr<Link> openTcpLink(const LinkSettings& settings, const LinkDevice& device,
                                  std::string& error) {
  auto stream = std::make_unique<TcpStream>(device.host, device.port, settings.linkTimeout, error);
  // The constructor reports failure only through error, so error must be empty on entry; openLink
  // clears it before the call.
  if (!error.empty()) {
    error = "cannot listen at " + settings.linkDevice + ": " + error;
    return nullptr;
  }
  // The warning does not stop the opening. It is made before the move below, which leaves stream
  // null.
  if (!stream->loopbackOnly()) {
    std::string text = "warning: " + stream->description() +
                       " is reachable from other machines, and the link has no login: anyone "
                       "who can reach the port can read and change the volumes\n";
    std::fputs(wrapText(currentMessagePrefix(), text, 80).c_str(), stderr);
  }
  return std::make_unique<TcpLink>(std::move(stream));
}

class IdleLink : public Link {
 public:
  void reset() override {}
  // With pending always false, a loop that asks it first never reaches receive or send, which
  // throw.
  bool pending() override { return false; }
  int receive(uint8_t*, int) override { throw LinkAbort("no link is open"); }
  void send(const uint8_t*, uint8_t, int) override { throw LinkAbort("no link is open"); }
  std::string description() const override { return "none"; }
};

}  // namespace

std::unique_ptr<Link> openLink(const LinkSettings& settings, std::string& error) {
  LinkDevice device;
  if (!parseLinkDevice(settings.linkDevice, device, error)) {
    error = "link device " + settings.linkDevice + ": " + error;
    return nullptr;
  }
  error.clear();
  switch (device.kind) {
    case LinkDevice::Kind::kTcp:
      return openTcpLink(settings, device, error);
    case LinkDevice::Kind::kSerial:
      return openSerialLink(settings, error);
    case LinkDevice::Kind::kLpt:
    case LinkDevice::Kind::kPpdev:
      break;
  }
  return openPortLink(settings, error);
}

std::unique_ptr<Link> makeIdleLink() { return std::make_unique<IdleLink>(); }

}  // namespace oxbel
