/*
 * Binds the console's paths to handlers that run later, once per request, and reach the console
 * through the captured this. Fixed pages come from the built-in assets, and state is read from
 * board_ and answered as JSON. Signing in opens a session in sessions_ and hands out its cookie;
 * signing out closes that session. The volume and selection routes are added last, and only for a
 * console that has volumes.
 */
#include <string>

#include "web/Assets.h"
#include "web/Parameters.h"
#include "web/WebConsoleImpl.h"

namespace oxbel::web {

using Json = WebConsole::Impl::Json;

void WebConsole::Impl::serveAsset(const char* name, Response& response) {
  const Asset& found = asset(name);
  response.set_content(found.text(), found.type);
}

void WebConsole::Impl::route() {
  Get("/", [this](const Request&, Response& response) { serveAsset("index.html", response); });
  // The handler copies the pointer, not the text. That holds because these names are string
  // literals, which outlive the loop and the server.
  for (const char* name : {"app.js", "app.css", "icon.svg"}) {
    Get(std::string("/") + name,
        [this, name](const Request&, Response& r) { serveAsset(name, r); });
  }
  Get("/login", [this](const Request&, Response& response) { serveAsset("login.html", response); });
  Post("/login", [this](const Request& request, Response& response) {
    // With no token set there is nothing to compare with, so a posted login gets the page again
    // with 401.
    if (options_.token.empty()) {
      response.status = 401;
      serveAsset("login.html", response);
      return;
    }
    // On a wrong token nothing more is written here: the response stays as tokenRight left it.
    if (!tokenRight(request, request.get_param_value("token"), response)) return;
    setSessionCookie(response, sessions_.open());
    // 303 makes the browser fetch / with GET, so that reloading the page does not post the token
    // again.
    response.status = 303;
    response.set_header("Location", "/");
  });
  Get("/api/session", [this](const Request& request, Response& response) {
    answerJson(response, 200, Json{{"csrf", request.csrf}, {"token", !options_.token.empty()}});
  });
  // Signing out ends the session and clears its cookie.
  Post("/logout", [this](const Request& request, Response& response) {
    sessions_.close(request.session);
    // A browser drops its cookie when one of the same name and path arrives with Max-Age=0.
    response.set_header("Set-Cookie",
                        std::string(kCookie) + "=; Path=/; Max-Age=0; HttpOnly; SameSite=Strict");
    response.status = 204;
  });
  Get("/api/links", [this](const Request&, Response& response) {
    uint64_t version = 0;
    answerJson(response, 200, linksJson(board_.links(version)));
  });
  Get("/api/requests", [this](const Request& request, Response& response) {
    uint64_t after = 0;
    // Without the parameter, after stays 0. Text that is no number is refused, not taken as 0.
    if (request.has_param("after") && !parseCount(request.get_param_value("after"), after))
      return refuse(response, 400, "after is a request's number");
    // servedAfter fills this in while the lines are fetched, so it may be read only after the loop
    // has begun.
    uint64_t last = 0;
    RequestLog formatter;
    Json lines = Json::array();
    for (const LinkBoard::Served& served : board_.servedAfter(after, last))
      lines.push_back(servedJson(formatter, served));
    answerJson(response, 200, Json{{"last", last}, {"requests", lines}});
  });
  Get("/api/events",
      [this](const Request& request, Response& response) { streamEvents(request, response); });
  // Both functions dereference volumes_ at once, so they must not be called when it is null.
  if (volumes_ != nullptr) {
    routeVolumes();
    routeSelection();
  }
}

}  // namespace oxbel::web
