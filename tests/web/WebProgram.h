// The real program serving one tcp link with its web console on, for the tests of the console:
// the addresses it prints, an HTTP client on the console, and a BBC on the link.
#pragma once

#include <httplib.h>
#include <signal.h>

#include <functional>
#include <nlohmann/json.hpp>
#include <string>
#include <utility>
#include <vector>

#include "client/Client.h"
#include "tests/support/ProgramDir.h"
#include "tests/support/Replies.h"
#include "tests/support/Requests.h"
#include "tests/support/TcpMachine.h"

namespace oxbel::test {

inline const char kServingLine[] = "Serving (press any key to exit) ...\n\n";

// The text after label on its line of out; empty when there is none.
inline std::string lineAfter(const std::string& out, const std::string& label) {
  const size_t at = out.find(label);
  if (at == std::string::npos) return {};
  const size_t start = at + label.size();
  return out.substr(start, out.find('\n', start) - start);
}

// What the running program serves at.
struct Served {
  std::string host;      // of the link
  std::string linkPort;  // of the link
  int webPort = 0;       // of the console
  std::string origin;    // "http://127.0.0.1:PORT", as the console's own page has it
};

inline Served servedAt(const std::string& out) {
  Served served;
  const std::string link = lineAfter(out, "Link device              : tcp:");
  served.host = link.substr(0, link.rfind(':'));
  served.linkPort = link.substr(link.rfind(':') + 1);
  const std::string web = lineAfter(out, "Web console              : ");
  // "http://HOST:PORT/"
  const size_t colon = web.rfind(':');
  if (colon != std::string::npos) served.webPort = std::stoi(web.substr(colon + 1));
  served.origin = web.empty() ? std::string() : web.substr(0, web.size() - 1);
  return served;
}

// Runs the program in dir, calls body once it serves, then ends it with SIGTERM.
inline ProgramResult serveWithConsole(const ProgramDir& dir,
                                      const std::function<void(const Served&)>& body) {
  return runProgram(
      {}, dir.path(), 60,
      [&](pid_t pid, const std::string& out) {
        // A body that throws (a failed check of a JSON answer) must not leave the program
        // serving after the test.
        try {
          body(servedAt(out));
        } catch (...) {
          kill(pid, SIGKILL);
          throw;
        }
        kill(pid, SIGTERM);
      },
      kServingLine);
}

// One BBC on the console's link.
class Bbc : public TcpMachine {
 public:
  explicit Bbc(const Served& served, int timeoutMs = 3000)
      : TcpMachine(served.host, served.linkPort, timeoutMs) {}
};

// A browser's side of the console: its session cookie and CSRF token, taken from the first
// answers, sent as the console's own page sends them.
class Browser {
 public:
  explicit Browser(const Served& served) : served_(served), http_("127.0.0.1", served.webPort) {
    http_.set_read_timeout(10);
  }

  httplib::Client& http() { return http_; }
  const std::string& cookie() const { return cookie_; }

  // Opens a session: a GET that sets the cookie, then the CSRF token of the session.
  void begin() {
    httplib::Result first = http_.Get("/api/session");
    takeCookie(first);
    csrf_ = nlohmann::json::parse(get("/api/session")->body)["csrf"].get<std::string>();
  }

  httplib::Result get(const std::string& path, httplib::Headers headers = {}) {
    if (!cookie_.empty()) headers.emplace("Cookie", cookie_);
    httplib::Result result = http_.Get(path, headers);
    takeCookie(result);
    return result;
  }
  // A change, as the page makes it: the console's origin and the session's CSRF token.
  httplib::Headers pageHeaders() const {
    return {{"Origin", served_.origin}, {"X-CSRF-Token", csrf_}, {"Cookie", cookie_}};
  }
  httplib::Result post(const std::string& path, const std::string& body = "",
                       const std::string& type = "application/json") {
    return http_.Post(path, pageHeaders(), body, type);
  }
  httplib::Result put(const std::string& path, const std::string& body,
                      const std::string& type = "application/octet-stream") {
    return http_.Put(path, pageHeaders(), body, type);
  }
  httplib::Result del(const std::string& path) { return http_.Delete(path, pageHeaders()); }

  void takeCookie(const httplib::Result& result) {
    if (!result || !result->has_header("Set-Cookie")) return;
    const std::string set = result->get_header_value("Set-Cookie");
    cookie_ = set.substr(0, set.find(';'));
  }

 private:
  Served served_;
  httplib::Client http_;
  std::string cookie_;
  std::string csrf_;
};

inline nlohmann::json jsonOf(const httplib::Result& result) {
  if (!result) return nullptr;
  return nlohmann::json::parse(result->body, nullptr, false);
}

}  // namespace oxbel::test
