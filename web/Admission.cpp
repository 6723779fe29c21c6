/*
 * Compares what a request says of itself with the host, port and origins set at construction,
 * which no method here changes. Authorities are split into name and port by splitAuthority, and
 * one that does not split equals none. ownReferer cuts a URL down to its origin for ownOrigin, and
 * opensSession asks both after looking at the path and the fetch site.
 */
#include "web/Admission.h"

#include <utility>

#include "common/AsciiCase.h"
#include "link/LinkDevice.h"

namespace oxbel::web {
namespace {

bool isNameCharacter(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' ||
         c == '-';
}

// Splits "name:port", "name", "[v6]:port" or "[v6]" into the name (brackets kept) and the port
// (-1 when none is given); false when authority is none of these, so that nothing after the
// name ("@evil.example", a second colon, a path) can pass for part of it.
bool splitAuthority(const std::string& authority, std::string& name, int& port) {
  size_t end = 0;
  if (!authority.empty() && authority[0] == '[') {
    end = authority.find(']');
    if (end == std::string::npos || end == 1) return false;
    for (size_t i = 1; i < end; ++i) {
      const char c = authority[i];
      if (!(c == ':' || c == '.' || (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') ||
            (c >= 'A' && c <= 'F')))
        return false;
    }
    // Past the bracket, so that name keeps it: "[::1]:5080" gives "[::1]" and 5080.
    ++end;
  } else {
    while (end < authority.size() && isNameCharacter(authority[end])) ++end;
    if (end == 0) return false;
  }
  name = authority.substr(0, end);
  port = -1;
  if (end == authority.size()) return true;
  if (authority[end] != ':') return false;
  const std::string digits = authority.substr(end + 1);
  // At most five digits keep stoi within an int: 99999 converts and then fails the 65535 limit.
  if (digits.empty() || digits.size() > 5 ||
      digits.find_first_not_of("0123456789") != std::string::npos)
    return false;
  port = std::stoi(digits);
  return port <= 65535;
}

// The scheme's port, for an origin that gives none.
int defaultPort(const std::string& scheme) { return scheme == "https" ? 443 : 80; }

// Splits "scheme://authority" into its two parts; false for anything else.
bool splitOrigin(const std::string& origin, std::string& scheme, std::string& authority) {
  const size_t colon = origin.find("://");
  if (colon == std::string::npos) return false;
  scheme = lowerAsciiString(origin.substr(0, colon));
  authority = origin.substr(colon + 3);
  return scheme == "http" || scheme == "https";
}

// The same authority, whether or not the default port is written out.
bool sameAuthority(const std::string& a, int defaultA, const std::string& b, int defaultB) {
  std::string nameA, nameB;
  int portA = 0, portB = 0;
  if (!splitAuthority(a, nameA, portA) || !splitAuthority(b, nameB, portB)) return false;
  // With a default of 443, "host" and "host:443" are the same, and "host:80" is not.
  return equalIgnoringCase(nameA, nameB) &&
         (portA < 0 ? defaultA : portA) == (portB < 0 ? defaultB : portB);
}

}  // namespace

Admission::Admission(std::string host, int port, std::vector<std::string> origins, bool anyName)
    : host_(std::move(host)), port_(port), origins_(std::move(origins)), anyName_(anyName) {}

bool Admission::ownAuthority(const std::string& authority) const {
  std::string name;
  int port = 0;
  if (!splitAuthority(authority, name, port)) return false;
  // A missing port counts as 80: with the console on 5080, "localhost:5080" passes and plain
  // "localhost" does not.
  if ((port < 0 ? 80 : port) != port_) return false;
  return isLoopbackHost(name) || equalIgnoringCase(name, host_);
}

bool Admission::hostAccepted(const std::string& host) const {
  if (anyName_ || ownAuthority(host)) return true;
  for (const std::string& origin : origins_) {
    std::string scheme, authority;
    // A Host header has no scheme, so the configured origin's scheme supplies the default port for
    // both sides.
    if (splitOrigin(origin, scheme, authority) &&
        sameAuthority(host, defaultPort(scheme), authority, defaultPort(scheme)))
      return true;
  }
  return false;
}

bool Admission::ownOrigin(const std::string& origin, const std::string& requestHost) const {
  std::string scheme, authority;
  if (!splitOrigin(origin, scheme, authority)) return false;
  // Configured origins come first because they alone may be https; past this loop only http is
  // left.
  for (const std::string& configured : origins_) {
    std::string configuredScheme, configuredAuthority;
    if (splitOrigin(configured, configuredScheme, configuredAuthority) &&
        configuredScheme == scheme &&
        sameAuthority(authority, defaultPort(scheme), configuredAuthority, defaultPort(scheme)))
      return true;
  }
  if (scheme != "http") return false;
  if (ownAuthority(authority)) return true;
  // With anyName_ any host may be the console's, so the page must come from the very name and port
  // the request was sent to.
  return anyName_ && sameAuthority(authority, 80, requestHost, 80);
}

bool Admission::ownReferer(const std::string& referer, const std::string& requestHost) const {
  const size_t colon = referer.find("://");
  if (colon == std::string::npos) return false;
  // Searching from past "://" finds the slash that ends the authority, not one of the scheme's; a
  // Referer without it is refused.
  const size_t slash = referer.find('/', colon + 3);
  if (slash == std::string::npos) return false;
  return ownOrigin(referer.substr(0, slash), requestHost);
}

bool Admission::opensSession(const std::string& path, const std::string& fetchSite,
                             const std::string& origin, const std::string& referer,
                             const std::string& requestHost) const {
  if (path != "/" && path != "/api/session") return false;
  // "none" is what a browser sends when the user typed the address or opened a bookmark. An empty
  // value, from a browser that sends no such header, is not held against the request.
  if (!fetchSite.empty() && fetchSite != "same-origin" && fetchSite != "none") return false;
  if (!origin.empty() && !ownOrigin(origin, requestHost)) return false;
  return referer.empty() || ownReferer(referer, requestHost);
}

std::string redirectTarget(const std::string& path) {
  // A browser takes "//name" for another host, so a double slash anywhere gives "/".
  if (path.empty() || path[0] != '/' || path.find("//") != std::string::npos) return "/";
  for (char c : path)
    if (!isNameCharacter(c) && c != '/' && c != '_') return "/";
  return path;
}

}  // namespace oxbel::web
