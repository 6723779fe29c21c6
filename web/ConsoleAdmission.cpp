/*
 * Decides whether a request is let through. admit checks in a fixed order: Host, method, own page,
 * open paths, session or token, CSRF token. Where it returns false the response is already filled
 * in; past the open paths, true leaves the session, if there is one, in the request. tokenRight
 * judges the token, reports the outcome to backoff_ and writes the refusal itself.
 */
#include <string>

#include "web/Assets.h"
#include "web/WebConsoleImpl.h"

namespace oxbel::web {

using Json = WebConsole::Impl::Json;

std::string WebConsole::Impl::cookieOf(const Request& request, const std::string& name) {
  const std::string header = request.get_header_value("Cookie");
  size_t at = 0;
  while (at < header.size()) {
    size_t end = header.find(';', at);
    if (end == std::string::npos) end = header.size();
    std::string pair = header.substr(at, end - at);
    const size_t first = pair.find_first_not_of(' ');
    if (first != std::string::npos) pair.erase(0, first);
    // Comparing the "=" as well keeps a longer name with the same beginning from matching: for
    // "id", "id2=x" is passed over. The first match wins.
    if (pair.compare(0, name.size() + 1, name + "=") == 0) return pair.substr(name.size() + 1);
    at = end + 1;
  }
  return {};
}

void WebConsole::Impl::setSessionCookie(Response& response, const std::string& id) {
  // HttpOnly hides the cookie from scripts, and SameSite=Strict keeps browsers from sending it
  // with requests that other sites start. With no age given, it goes when the browser's session
  // ends.
  response.set_header("Set-Cookie",
                      std::string(kCookie) + "=" + id + "; Path=/; HttpOnly; SameSite=Strict");
}

bool WebConsole::Impl::hostAccepted(const Request& request) const {
  return admission_->hostAccepted(request.get_header_value("Host"));
}

bool WebConsole::Impl::fromOwnPage(const Request& request) const {
  const std::string host = request.get_header_value("Host");
  // An Origin, when sent, decides alone, even if the Referer would pass. With neither header the
  // Referer is empty, and the answer is false.
  if (request.has_header("Origin"))
    return admission_->ownOrigin(request.get_header_value("Origin"), host);
  return admission_->ownReferer(request.get_header_value("Referer"), host);
}

bool WebConsole::Impl::admit(Request& request, Response& response) {
  if (!hostAccepted(request)) {
    refuse(response, 403, "not a name of this console");
    return false;
  }
  const bool changes =
      request.method == "POST" || request.method == "PUT" || request.method == "DELETE";
  if (!changes && request.method != "GET" && request.method != "HEAD") {
    refuse(response, 405, "method not allowed");
    return false;
  }
  // Comes before the open paths below, so that a POST to /login must come from the console's own
  // page too.
  if (changes && !fromOwnPage(request)) {
    refuse(response, 403, "not from the console's own page");
    return false;
  }
  // The login page and what it shows are everyone's.
  if (request.path == "/login" || request.path == "/app.css" || request.path == "/icon.svg")
    return true;
  std::string id = cookieOf(request, kCookie);
  std::string csrf = id.empty() ? std::string() : sessions_.csrfOf(id);
  if (csrf.empty() && !options_.token.empty()) {
    // A bookmark may carry the token; it is taken once and the address shown without it.
    if (request.method == "GET" && request.has_param("token")) {
      if (tokenRight(request, request.get_param_value("token"), response)) {
        setSessionCookie(response, sessions_.open());
        response.status = 303;
        response.set_header("Location", redirectTarget(request.path));
      }
      // False even for the right token: the redirect is the whole answer, and the browser comes
      // back with the cookie.
      return false;
    }
    if (request.path.rfind("/api/", 0) == 0) {
      refuse(response, 401, "the console's token is needed");
    } else {
      answerLogin(response, 401, "");
    }
    return false;
  }
  // Loopback without a token: the page gets a session for its CSRF token when it loads or
  // asks for one; nothing else opens one, so that no number of other requests ends it.
  if (csrf.empty() && !changes && opensSession(request)) {
    id = sessions_.open();
    setSessionCookie(response, id);
    csrf = sessions_.csrfOf(id);
  }
  // The page asks for its session afresh when told it is gone ("renew").
  if (changes && csrf.empty()) {
    // Reached only without a configured token, since a console with one has answered above.
    answerJson(response, 403, Json{{"error", "no session"}, {"renew", true}});
    return false;
  }
  if (changes && !sameSecret(request.get_header_value(kCsrfHeader), csrf)) {
    answerJson(response, 403,
               Json{{"error", "the request lacks the page's CSRF token"}, {"renew", true}});
    return false;
  }
  // Both may be empty here, for a GET or HEAD without a session on a console that has no token.
  request.session = id;
  request.csrf = csrf;
  return true;
}

bool WebConsole::Impl::opensSession(const Request& request) const {
  return request.method == "GET" &&
         admission_->opensSession(request.path, request.get_header_value("Sec-Fetch-Site"),
                                  request.get_header_value("Origin"),
                                  request.get_header_value("Referer"),
                                  request.get_header_value("Host"));
}

void WebConsole::Impl::answerLogin(Response& response, int status, const std::string& message) {
  std::string page = asset("login.html").text();
  const std::string mark = "<!--message-->";
  const size_t at = page.find(mark);
  // An empty message leaves the mark, an HTML comment that browsers do not show. message goes in
  // as it stands, markup included.
  if (at != std::string::npos && !message.empty())
    page.replace(at, mark.size(),
                 "<p class=\"error\" id=\"login-message\" role=\"alert\">" + message + "</p>");
  response.status = status;
  response.set_content(page, "text/html; charset=utf-8");
}

bool WebConsole::Impl::tokenRight(const Request& request, const std::string& given,
                                  Response& response) {
  // Asked before the token is compared, so during a wait even the right token is refused, and a
  // try made then is not counted as wrong.
  const int64_t wait = backoff_.secondsToWait(request.remote_addr);
  if (wait > 0) {
    response.set_header("Retry-After", std::to_string(wait));
    answerLogin(response, 429,
                "Too many wrong tokens: try again in " + std::to_string(wait) +
                    (wait == 1 ? " second." : " seconds."));
    return false;
  }
  if (!sameSecret(given, options_.token)) {
    backoff_.failed(request.remote_addr);
    answerLogin(response, 401, "Wrong token.");
    return false;
  }
  backoff_.succeeded(request.remote_addr);
  return true;
}

}  // namespace oxbel::web
