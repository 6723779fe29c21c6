// Which requests the console takes as its own: the names it may be reached by, the origins of
// its own pages, and where a browser may be sent after signing in. Decided from the console's
// configuration alone, never from what a request says it is.
#pragma once

#include <string>
#include <vector>

namespace oxbel::web {

class Admission {
 public:
  // host and port as the console serves them (host a name, an address, or an IPv6 address in
  // brackets); origins the configured ones of a proxy in front of it ("https://bbc.example.org");
  // anyName when a token guards the console, which may then be reached by any name.
  Admission(std::string host, int port, std::vector<std::string> origins, bool anyName);

  // Whether a request whose Host header is host reaches this console: a loopback address
  // literal (127.0.0.0/8, [::1]), localhost or the configured host, with the console's port,
  // or the host of a configured origin. Any name when a token guards the console.
  bool hostAccepted(const std::string& host) const;
  // Whether origin ("http://127.0.0.1:5080") is one of the console's own pages: http with a
  // host hostAccepted takes without a token, or a configured origin. With a token, also the
  // name the request came by (requestHost), which the browser keeps its session cookie for.
  bool ownOrigin(const std::string& origin, const std::string& requestHost) const;
  // The same for a Referer: a URL of one of the console's own pages.
  bool ownReferer(const std::string& referer, const std::string& requestHost) const;
  // Whether a GET of path may open a session for a browser without one: the page itself, or
  // its script asking for its session ("/api/session"), and not at another site's bidding, as
  // the browser's Sec-Fetch-Site, Origin and Referer say (each empty when not sent).
  bool opensSession(const std::string& path, const std::string& fetchSite,
                    const std::string& origin, const std::string& referer,
                    const std::string& requestHost) const;

 private:
  bool ownAuthority(const std::string& authority) const;

  std::string host_;
  int port_;
  std::vector<std::string> origins_;
  bool anyName_;
};

// Where to send a browser after it gave the token for path: path itself when it is one of the
// console's own ("/", "/login"), a plain path of letters, digits, "/", ".", "-" and "_" that
// no browser can read as another site's; otherwise "/".
std::string redirectTarget(const std::string& path);

}  // namespace oxbel::web
