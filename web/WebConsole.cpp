#include "web/WebConsole.h"

#include <algorithm>
#include <atomic>
#include <nlohmann/json.hpp>
#include <optional>
#include <utility>
#include <vector>

#include "views/Basic.h"
#include "views/Choose.h"
#include "views/Screen.h"
#include "views/Text.h"
#include "web/Admission.h"
#include "web/Assets.h"
#include "web/Backoff.h"
#include "web/HttpServer.h"
#include "web/Parameters.h"
#include "web/Sessions.h"
#include "web/WebVolumes.h"

namespace oxbel::web {
namespace {

using Clock = std::chrono::steady_clock;
using Json = nlohmann::json;

const char kCookie[] = "oxbel_session";
const char kCsrfHeader[] = "X-CSRF-Token";
// The most often a live page is sent the links.
constexpr std::chrono::milliseconds kLookAgain{100};

// JSON text of value. Names on the host and in images may hold any bytes; those that are no
// UTF-8 are shown as U+FFFD rather than failing the answer.
std::string jsonText(const Json& value) {
  return value.dump(-1, ' ', false, Json::error_handler_t::replace);
}

}  // namespace

class WebConsole::Impl final : public Router {
 public:
  Impl(WebOptions options, LinkBoard& board, WebVolumes* volumes)
      : options_(std::move(options)),
        board_(board),
        volumes_(volumes),
        sessions_(options_.token.empty() ? std::chrono::seconds::zero() : options_.sessionIdle),
        server_(
            limitsOf(options_), *this,
            [this](Request& request, Response& response) { return admit(request, response); },
            {
                {"X-Content-Type-Options", "nosniff"},
                {"X-Frame-Options", "DENY"},
                {"Referrer-Policy", "same-origin"},
                {"Cache-Control", "no-store"},
                {"Content-Security-Policy",
                 // Styles inline too: a teletext screen comes with a colour on each run of
                 // text.
                 "default-src 'self'; img-src 'self' data:; style-src 'self' 'unsafe-inline'; "
                 "frame-ancestors 'none'; form-action 'self'"},
            },
            [](Response& response) {
              response.status = 500;
              response.set_content("{\"error\":\"the console failed to answer\"}",
                                   "application/json");
            }) {
    route();
  }

  bool begin(std::string& error) {
    const std::string host = options_.host.size() > 1 && options_.host.front() == '['
                                 ? options_.host.substr(1, options_.host.size() - 2)
                                 : options_.host;
    std::string why;
    if (!server_.bind(host, std::stoi(options_.port), why)) {
      error =
          "web console '" + options_.host + ":" + options_.port + "': cannot listen there: " + why;
      return false;
    }
    port_ = server_.port();
    admission_.emplace(options_.host, port_, options_.origins, !options_.token.empty());
    return true;
  }

  bool serveBound() {
    if (port_ <= 0) return false;
    server_.serve();
    return true;
  }

  std::string address() const {
    return "http://" + options_.host + ":" + std::to_string(port_) + "/";
  }

  void end() {
    stopping_.store(true);
    server_.stop();
  }

 private:
  // The largest body a request may bring: the largest file the link carries, and a little for
  // what comes with it.
  static constexpr size_t kMaxBody = 16777215 + 65536;

  static HttpLimits limitsOf(const WebOptions& options) {
    HttpLimits limits;
    limits.maxConnections = options.maxConnections;
    limits.maxPerAddress = options.maxPerAddress;
    limits.maxBodies = options.maxBodies;
    limits.maxBody = kMaxBody;
    limits.headerTime = options.headerTime;
    limits.bodyTime = options.bodyTime;
    limits.stallTime = options.stallTime;
    limits.idleTime = options.idleTime;
    return limits;
  }

  // ---- who may ask what ---------------------------------------------------------------------

  static std::string cookieOf(const Request& request, const std::string& name) {
    const std::string header = request.get_header_value("Cookie");
    size_t at = 0;
    while (at < header.size()) {
      size_t end = header.find(';', at);
      if (end == std::string::npos) end = header.size();
      std::string pair = header.substr(at, end - at);
      const size_t first = pair.find_first_not_of(' ');
      if (first != std::string::npos) pair.erase(0, first);
      if (pair.compare(0, name.size() + 1, name + "=") == 0) return pair.substr(name.size() + 1);
      at = end + 1;
    }
    return {};
  }

  void setSessionCookie(Response& response, const std::string& id) {
    response.set_header("Set-Cookie",
                        std::string(kCookie) + "=" + id + "; Path=/; HttpOnly; SameSite=Strict");
  }

  // Without a token the console answers loopback only, and a page of another site must not
  // reach it by a name of its own that resolves to loopback (DNS rebinding).
  bool hostAccepted(const Request& request) const {
    return admission_->hostAccepted(request.get_header_value("Host"));
  }

  // A change must come from the console's own page: its Origin (or, without one, its Referer)
  // must be the console's, and it must carry the session's CSRF token.
  bool fromOwnPage(const Request& request) const {
    const std::string host = request.get_header_value("Host");
    if (request.has_header("Origin"))
      return admission_->ownOrigin(request.get_header_value("Origin"), host);
    return admission_->ownReferer(request.get_header_value("Referer"), host);
  }

  static void answerJson(Response& response, int status, const Json& body) {
    response.status = status;
    response.set_content(jsonText(body), "application/json");
  }
  static void refuse(Response& response, int status, const std::string& why) {
    answerJson(response, status, Json{{"error", why}});
  }

  // Decides whether the request goes on to its route; when not, response holds the answer.
  bool admit(Request& request, Response& response) {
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
      answerJson(response, 403, Json{{"error", "no session"}, {"renew", true}});
      return false;
    }
    if (changes && !sameSecret(request.get_header_value(kCsrfHeader), csrf)) {
      answerJson(response, 403,
                 Json{{"error", "the request lacks the page's CSRF token"}, {"renew", true}});
      return false;
    }
    request.session = id;
    request.csrf = csrf;
    return true;
  }

  bool opensSession(const Request& request) const {
    return request.method == "GET" &&
           admission_->opensSession(request.path, request.get_header_value("Sec-Fetch-Site"),
                                    request.get_header_value("Origin"),
                                    request.get_header_value("Referer"),
                                    request.get_header_value("Host"));
  }

  // The login page with a line of the console's own saying why it is shown again (a fixed
  // text: nothing of the request).
  static void answerLogin(Response& response, int status, const std::string& message) {
    std::string page = asset("login.html").text();
    const std::string mark = "<!--message-->";
    const size_t at = page.find(mark);
    if (at != std::string::npos && !message.empty())
      page.replace(at, mark.size(),
                   "<p class=\"error\" id=\"login-message\" role=\"alert\">" + message + "</p>");
    response.status = status;
    response.set_content(page, "text/html; charset=utf-8");
  }

  // Whether given is the console's token. A source address that gave several wrong ones
  // waits a while before its next try is looked at (429, with Retry-After); the answer to a
  // wrong or early try is in response.
  bool tokenRight(const Request& request, const std::string& given, Response& response) {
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

  // ---- the routes -----------------------------------------------------------------------------

  void serveAsset(const char* name, Response& response) {
    const Asset& found = asset(name);
    response.set_content(found.text(), found.type);
  }

  void route() {
    Get("/", [this](const Request&, Response& response) { serveAsset("index.html", response); });
    for (const char* name : {"app.js", "app.css", "icon.svg"}) {
      Get(std::string("/") + name,
          [this, name](const Request&, Response& r) { serveAsset(name, r); });
    }
    Get("/login",
        [this](const Request&, Response& response) { serveAsset("login.html", response); });
    Post("/login", [this](const Request& request, Response& response) {
      if (options_.token.empty()) {
        response.status = 401;
        serveAsset("login.html", response);
        return;
      }
      if (!tokenRight(request, request.get_param_value("token"), response)) return;
      setSessionCookie(response, sessions_.open());
      response.status = 303;
      response.set_header("Location", "/");
    });
    Get("/api/session", [this](const Request& request, Response& response) {
      answerJson(response, 200, Json{{"csrf", request.csrf}, {"token", !options_.token.empty()}});
    });
    // Signing out ends the session and clears its cookie.
    Post("/logout", [this](const Request& request, Response& response) {
      sessions_.close(request.session);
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
      if (request.has_param("after") && !parseCount(request.get_param_value("after"), after))
        return refuse(response, 400, "after is a request's number");
      uint64_t last = 0;
      RequestLog formatter;
      Json lines = Json::array();
      for (const LinkBoard::Served& served : board_.servedAfter(after, last))
        lines.push_back(servedJson(formatter, served));
      answerJson(response, 200, Json{{"last", last}, {"requests", lines}});
    });
    Get("/api/events",
        [this](const Request& request, Response& response) { streamEvents(request, response); });
    if (volumes_ != nullptr) routeVolumes();
  }

  // ---- the volumes ------------------------------------------------------------------------------

  static std::string peerOf(const Request& request) {
    return request.remote_addr + ":" + std::to_string(request.remote_port);
  }
  static void answerRefusal(Response& response, const Refusal& why) {
    Json body{{"error", why.text}};
    if (why.error != 0) body["number"] = why.error;
    answerJson(response, why.status, body);
  }
  // A query parameter that must be there; the empty text when it is not, which no check passes.
  static std::string param(const Request& request, const char* name) {
    return request.has_param(name) ? request.get_param_value(name) : std::string();
  }
  static int driveOf(const Request& request) { return parseDrive(param(request, "drive")); }
  static bool addressOf(const Request& request, const char* name, uint32_t fallback,
                        uint32_t& address) {
    return parseAddress(param(request, name), fallback, address);
  }
  // The body of a request, taken from it; refused (413) when it is larger than most.
  static bool takeBody(Request& request, Response& response, size_t most, Body& body) {
    if (request.body.size() > most) {
      refuse(response, 413, "larger than " + std::to_string(most) + " bytes");
      return false;
    }
    body = std::move(request.body);
    return true;
  }

  // A download saved under name: what host file names cannot hold, and what would end the
  // quoted name, written as "_".
  static std::string attachment(std::string name) {
    for (char& c : name)
      if (c == '/' || c == '\\' || c == '"' || static_cast<uint8_t>(c) < 32 || c == 127) c = '_';
    return "attachment; filename=\"" + name + "\"";
  }

  static std::string hex8(uint32_t value) {
    char text[9];
    std::snprintf(text, sizeof text, "%08X", value);
    return text;
  }

  void routeVolumes() {
    WebVolumes& v = *volumes_;
    Get("/api/volumes", [&v](const Request&, Response& response) {
      Json list = Json::array();
      for (const VolumeSummary& volume : v.volumes()) {
        Json drives = Json::array();
        for (size_t i = 0; i < volume.drives.size(); ++i)
          drives.push_back({{"drive", volume.drives[i]}, {"files", volume.files[i]}});
        list.push_back({{"name", volume.name}, {"kind", volume.kind}, {"drives", drives}});
      }
      answerJson(response, 200, list);
    });
    Post("/api/volumes", [&v](const Request& request, Response& response) {
      Refusal why;
      if (!v.makeVolume(peerOf(request), param(request, "name"), why))
        return answerRefusal(response, why);
      answerJson(response, 201, Json{{"name", param(request, "name")}});
    });
    Put("/api/images", [&v](Request& request, Response& response) {
      const std::string kind = param(request, "kind");
      if (kind != "ssd" && kind != "dsd") return refuse(response, 400, "kind is ssd or dsd");
      Body image;
      const bool doubleSided = kind == "dsd";
      if (!takeBody(request, response, WebVolumes::kLargestImage, image)) return;
      Refusal why;
      if (!v.addImage(peerOf(request), param(request, "name"), doubleSided, image.text(),
                      param(request, "unpack") == "1", why))
        return answerRefusal(response, why);
      answerJson(response, 201, Json{{"name", param(request, "name")}});
    });
    limitBody("PUT", "/api/images",
              [](const Request&) -> uint64_t { return WebVolumes::kLargestImage; });
    Get("/api/image", [&v](const Request& request, Response& response) {
      const bool doubleSided = param(request, "kind") == "dsd";
      std::vector<uint8_t> image;
      Refusal why;
      const int drive = request.has_param("drive") ? driveOf(request) : 0;
      if (!v.pack(param(request, "volume"), drive, doubleSided, image, why))
        return answerRefusal(response, why);
      response.set_header("Content-Disposition",
                          attachment(param(request, "volume") + (doubleSided ? ".dsd" : ".ssd")));
      response.set_content(std::string(image.begin(), image.end()), "application/octet-stream");
    });
    Get("/api/search", [&v](const Request& request, Response& response) {
      const std::string pattern = param(request, "name");
      if (pattern.empty() || pattern.size() > 64)
        return refuse(response, 400, "a name to look for");
      Json found = Json::array();
      for (const FoundFile& file : v.search(pattern))
        found.push_back({{"volume", file.volume}, {"drive", file.drive}, {"name", file.name}});
      answerJson(response, 200, found);
    });
    Get("/api/catalogue", [&v](const Request& request, Response& response) {
      DriveCatalogue catalogue;
      Refusal why;
      if (!v.catalogue(param(request, "volume"), driveOf(request), catalogue, why))
        return answerRefusal(response, why);
      // Written out directly: a drive may hold thousands of files, and a document of objects
      // would cost more than the listing.
      Json head{{"volume", catalogue.volume},
                {"drive", catalogue.drive},
                {"title", catalogue.title},
                {"cycle", catalogue.cycle},
                {"bootOption", catalogue.bootOption}};
      std::string body = jsonText(head);
      body.pop_back();
      body += ",\"files\":[";
      body.reserve(body.size() + catalogue.files.size() * 96);
      for (size_t i = 0; i < catalogue.files.size(); ++i) {
        const CatalogueEntry& file = catalogue.files[i];
        if (i != 0) body += ',';
        body += "{\"name\":";
        body += jsonText(Json(file.name));
        body += ",\"load\":\"" + hex8(file.info.load) + "\",\"exec\":\"" + hex8(file.info.exec) +
                "\",\"length\":" + std::to_string(file.info.length) +
                ",\"locked\":" + ((file.info.attributes & kLockBit) != 0 ? "true" : "false") + "}";
      }
      body += "]}";
      response.set_content(body, "application/json");
    });
    Post("/api/title", [&v](const Request& request, Response& response) {
      Refusal why;
      if (!v.setTitle(peerOf(request), param(request, "volume"), driveOf(request),
                      param(request, "title"), why))
        return answerRefusal(response, why);
      answerJson(response, 200, Json{{"title", param(request, "title")}});
    });
    Post("/api/boot", [&v](const Request& request, Response& response) {
      const std::string option = param(request, "option");
      Refusal why;
      if (option.size() != 1 || option[0] < '0' || option[0] > '3')
        return refuse(response, 400, "a boot option is 0 to 3");
      if (!v.setBootOption(peerOf(request), param(request, "volume"), driveOf(request),
                           option[0] - '0', why))
        return answerRefusal(response, why);
      answerJson(response, 200, Json{{"bootOption", option[0] - '0'}});
    });
    Get("/api/file", [&v](const Request& request, Response& response) {
      const std::string name = param(request, "name");
      FileInfo info;
      std::vector<uint8_t> data;
      Refusal why;
      if (!v.load(peerOf(request), param(request, "volume"), driveOf(request), name, info, data,
                  why))
        return answerRefusal(response, why);
      if (param(request, "inf") == "1") {
        std::string inf = name + " " + hex8(info.load) + " " + hex8(info.exec) + " " +
                          hex8(info.length) + ((info.attributes & kLockBit) != 0 ? " L" : "") +
                          "\n";
        response.set_header("Content-Disposition", attachment(name + ".inf"));
        response.set_content(inf, "text/plain");
        return;
      }
      response.set_header("Content-Disposition", attachment(name));
      response.set_header("X-Acorn-Load", hex8(info.load));
      response.set_header("X-Acorn-Exec", hex8(info.exec));
      response.set_content(std::string(data.begin(), data.end()), "application/octet-stream");
    });
    Put("/api/file", [&v](Request& request, Response& response) {
      FileInfo info;
      if (!addressOf(request, "load", 0, info.load) || !addressOf(request, "exec", 0, info.exec))
        return refuse(response, 400, "addresses are hexadecimal");
      info.attributes = param(request, "locked") == "1" ? kLockBit : 0;
      Body data;
      if (!takeBody(request, response, kMaxFileSize, data)) return;
      const size_t length = data.size();
      Refusal why;
      if (!v.save(peerOf(request), param(request, "volume"), driveOf(request),
                  param(request, "name"), info, std::move(data), why))
        return answerRefusal(response, why);
      answerJson(response, 201, Json{{"name", param(request, "name")}, {"length", length}});
    });
    limitBody("PUT", "/api/file", [](const Request&) -> uint64_t { return kMaxFileSize; });
    Delete("/api/file", [&v](const Request& request, Response& response) {
      Refusal why;
      if (!v.remove(peerOf(request), param(request, "volume"), driveOf(request),
                    param(request, "name"), why))
        return answerRefusal(response, why);
      response.status = 204;
    });
    Post("/api/rename", [&v](const Request& request, Response& response) {
      Refusal why;
      if (!v.rename(peerOf(request), param(request, "volume"), driveOf(request),
                    param(request, "name"), param(request, "to"), why))
        return answerRefusal(response, why);
      answerJson(response, 200, Json{{"name", param(request, "to")}});
    });
    Get("/api/view", [&v](const Request& request, Response& response) {
      FileInfo info;
      std::vector<uint8_t> data;
      Refusal why;
      if (!v.load(peerOf(request), param(request, "volume"), driveOf(request),
                  param(request, "name"), info, data, why))
        return answerRefusal(response, why);
      showView(request, response, info, data);
    });
    Post("/api/access", [&v](const Request& request, Response& response) {
      Refusal why;
      const bool locked = param(request, "locked") == "1";
      if (!v.setLocked(peerOf(request), param(request, "volume"), driveOf(request),
                       param(request, "name"), locked, why))
        return answerRefusal(response, why);
      answerJson(response, 200, Json{{"locked", locked}});
    });
  }

  Json linksJson(const std::vector<LinkState>& states) const {
    Json links = Json::array();
    for (size_t i = 0; i < states.size(); ++i) {
      const LinkState& state = states[i];
      Json channels = Json::array();
      for (const ChannelState& channel : state.channels)
        channels.push_back({{"handle", channel.handle},
                            {"name", channel.name},
                            {"mode", channel.mode == 1   ? "input"
                                     : channel.mode == 2 ? "output"
                                                         : "update"},
                            {"pointer", channel.pointer},
                            {"extent", channel.extent}});
      Json boot = Json::array();
      for (uint8_t option : state.bootOptions) boot.push_back(option);
      links.push_back({{"index", i},
                       {"link", state.link},
                       {"state", activityName(state.activity)},
                       {"problem", state.problem},
                       {"session", state.session},
                       {"volume", state.volume},
                       {"drive", state.drive},
                       {"directory", state.directory},
                       {"libraryDrive", state.libraryDrive},
                       {"libraryDirectory", state.libraryDirectory},
                       {"fnTrans", state.fnTrans},
                       {"bootOptions", boot},
                       {"channels", channels},
                       {"requests", state.requests}});
    }
    return links;
  }

  Json servedJson(RequestLog& formatter, const LinkBoard::Served& served) const {
    std::string line;
    const bool ofLink = served.link != LinkBoard::kNoLink;
    formatter.formatLine(served.record, ofLink ? linkNames_[served.link] : served.name, line);
    if (!line.empty() && line.back() == '\n') line.pop_back();
    return Json{{"sequence", served.sequence},
                {"link", ofLink ? Json(served.link) : Json(nullptr)},
                {"line", line}};
  }

  // The bytes of a file a text or dump view shows at once; "next" leads to the page after.
  static constexpr size_t kViewPage = 65536;

  // A file as a person reads it: the view the volume tool would choose, or the one asked for
  // ("basic", "text", "dump", "screen", "mode7"); a screen comes as a PNG with png=1. Text and
  // dumps come a page of kViewPage bytes at a time, from offset; a BASIC listing is of a program
  // no longer than a page, as every BBC's BASIC is.
  static void showView(const Request& request, Response& response, const FileInfo& info,
                       const std::vector<uint8_t>& data) {
    uint64_t offset = 0;
    if (request.has_param("offset") &&
        (!parseCount(param(request, "offset"), offset) || (offset != 0 && offset >= data.size())))
      return refuse(response, 400, "offset is a byte of the file");
    const views::Choice choice = views::choose(data, info.load, info.exec);
    const bool teletext =
        choice.view == views::View::kScreen && !choice.modes.empty() && choice.modes.front() == 7;
    std::string view = teletext ? "mode7" : views::nameOf(choice.view);
    if (view == "basic" && data.size() > kViewPage) view = "dump";
    if (request.has_param("as")) view = param(request, "as");
    int mode = choice.modes.empty() ? -1 : choice.modes.front();
    if (request.has_param("mode")) {
      const std::string text = param(request, "mode");
      if (text.size() != 1 || text[0] < '0' || text[0] > '6')
        return refuse(response, 400, "a screen mode is 0 to 6");
      mode = text[0] - '0';
    }
    if (view == "screen" && param(request, "png") == "1") {
      views::ScreenOptions options;
      options.mode = mode == 7 ? -1 : mode;
      options.offset = choice.header;
      std::string error;
      const std::vector<uint8_t> png = views::screenToPng(data, info.load, options, error);
      if (png.empty()) return refuse(response, 422, error);
      response.set_content(std::string(png.begin(), png.end()), "image/png");
      return;
    }
    Json body{{"view", view},
              {"chosen", teletext ? "mode7" : views::nameOf(choice.view)},
              {"why", choice.why},
              {"modes", choice.modes},
              {"load", hex8(info.load)},
              {"exec", hex8(info.exec)},
              {"length", data.size()}};
    // The page of the text or dump asked for.
    const size_t first = static_cast<size_t>(offset);
    const size_t end = std::min(data.size(), first + kViewPage);
    auto page = [&] { return std::vector<uint8_t>(data.begin() + first, data.begin() + end); };
    auto paged = [&] {
      body["offset"] = first;
      body["next"] = end < data.size() ? Json(end) : Json(nullptr);
    };
    if (view == "basic") {
      if (data.size() > kViewPage)
        return refuse(response, 422,
                      "longer than a BASIC program can be: view it as text or a dump");
      const views::BasicListing listing = views::listBasic(data);
      if (!listing) return refuse(response, 422, "not a BASIC program: " + listing.error->reason);
      body["text"] = listing.text;
    } else if (view == "text") {
      body["text"] = views::text(page());
      paged();
    } else if (view == "dump") {
      views::DumpOptions options;
      uint32_t load = info.load == kUnknown ? 0 : info.load;
      // The I/O processor's FFFFxxxx is xxxx, so that the pages after count on from it.
      if ((load & 0xFFFF0000) == 0xFFFF0000) load &= 0xFFFF;
      options.address = load + static_cast<uint32_t>(first);
      options.width = 16;
      body["text"] = views::dump(page(), options);
      paged();
    } else if (view == "mode7") {
      body["html"] = views::teletextToHtml(data, choice.header);
    } else if (view == "screen") {
      body["image"] = true;
      body["mode"] = mode;
    } else {
      return refuse(response, 400, "views are basic, text, dump, screen and mode7");
    }
    answerJson(response, 200, body);
  }

  // Server-sent events: "request" for each request served, "links" whenever a link's state
  // changed, and a comment now and then so that a connection gone is noticed.
  void streamEvents(const Request& request, Response& response) {
    // Every parameter is read before a live page's slot is taken.
    uint64_t after = board_.lastSequence();
    if (request.has_param("after") && !parseCount(request.get_param_value("after"), after))
      return refuse(response, 400, "after is a request's number");
    if (streams_.fetch_add(1) >= options_.maxStreams) {
      streams_.fetch_sub(1);
      refuse(response, 503, "too many live pages");
      return;
    }
    auto formatter = std::make_shared<RequestLog>();
    // Where the stream is: the last request sent, the version of the links last sent and when,
    // and when the stream last sent anything.
    struct Position {
      uint64_t request = 0;
      uint64_t links = UINT64_MAX;
      Clock::time_point linksSent;
      Clock::time_point sent = Clock::now();
    };
    auto position = std::make_shared<Position>();
    position->request = after;
    response.set_header("X-Accel-Buffering", "no");
    response.set_stream(
        "text/event-stream",
        // Called again and again while the page is open: what is new since the last call.
        [this, formatter, position](std::string& events) {
          if (stopping_.load()) return false;
          // The links at most ten times a second, however busy they are: each look at them
          // takes the board's lock, which every request served waits for.
          const Clock::time_point now = Clock::now();
          if (board_.version() != position->links && now - position->linksSent >= kLookAgain) {
            uint64_t version = 0;
            const Json links = linksJson(board_.links(version));
            position->links = version;
            position->linksSent = now;
            events += "event: links\ndata: " + jsonText(links) + "\n\n";
          }
          if (board_.lastSequence() > position->request) {
            uint64_t last = 0;
            for (const LinkBoard::Served& served : board_.servedAfter(position->request, last))
              events +=
                  "event: request\ndata: " + jsonText(servedJson(*formatter, served)) + "\n\n";
            position->request = last;
          }
          if (events.empty() && now - position->sent >= std::chrono::seconds(15))
            events = ": still here\n\n";
          if (!events.empty()) position->sent = now;
          return true;
        },
        [this] { streams_.fetch_sub(1); });
  }

 public:
  std::vector<std::string> linkNames_;

 private:
  const WebOptions options_;
  LinkBoard& board_;
  WebVolumes* volumes_;
  Sessions sessions_;
  Backoff backoff_;
  // Set once the port is bound, before anything is served.
  std::optional<Admission> admission_;
  std::atomic<bool> stopping_{false};
  std::atomic<int> streams_{0};
  int port_ = 0;
  // Last: it serves the routes above, and ends before they go.
  HttpServer server_;
};

WebConsole::WebConsole(WebOptions options, LinkBoard& board, WebVolumes* volumes)
    : impl_(std::make_unique<Impl>(std::move(options), board, volumes)) {
  uint64_t version = 0;
  for (const LinkState& state : board.links(version)) impl_->linkNames_.push_back(state.link);
}

WebConsole::~WebConsole() { stop(); }

bool WebConsole::bind(std::string& error) { return impl_->begin(error); }

bool WebConsole::serve() { return impl_->serveBound(); }

std::string WebConsole::address() const { return impl_->address(); }

void WebConsole::stop() { impl_->end(); }

}  // namespace oxbel::web
