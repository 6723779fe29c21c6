// The web console's server: its connection bounds, who may ask what, the routes, their JSON
// answers and the live pages, one class whose methods are in the files named after each.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "server/RequestLog.h"
#include "web/Admission.h"
#include "web/Backoff.h"
#include "web/Body.h"
#include "web/HttpServer.h"
#include "web/Parameters.h"
#include "web/Sessions.h"
#include "web/WebConsole.h"
#include "web/WebVolumes.h"

namespace oxbel::web {

class WebConsole::Impl final : public Router {
 public:
  using Clock = std::chrono::steady_clock;
  using Json = nlohmann::json;

 private:
  static constexpr char kCookie[] = "oxbel_session";
  static constexpr char kCsrfHeader[] = "X-CSRF-Token";
  // The most often a live page is sent the links.
  static constexpr std::chrono::milliseconds kLookAgain{100};
  // How often a drive's page has its drive looked at: a change by a BBC, by the console or by
  // another program (the volume tool) shows within this and the page's own fetch.
  static constexpr std::chrono::milliseconds kLookAtDrive{250};

  // JSON text of value. Names on the host and in images may hold any bytes; those that are no
  // UTF-8 are shown as U+FFFD rather than failing the answer.
  static std::string jsonText(const Json& value);

 public:
  Impl(WebOptions options, LinkBoard& board, WebVolumes* volumes);

  bool begin(std::string& error);

  bool serveBound();

  std::string address() const;

  void end();

 private:
  // The largest body a request may bring: the largest file the link carries, and a little for
  // what comes with it.
  static constexpr size_t kMaxBody = 16777215 + 65536;

  static HttpLimits limitsOf(const WebOptions& options);

  // ---- who may ask what ---------------------------------------------------------------------

  static std::string cookieOf(const Request& request, const std::string& name);

  void setSessionCookie(Response& response, const std::string& id);

  // Without a token the console answers loopback only, and a page of another site must not
  // reach it by a name of its own that resolves to loopback (DNS rebinding).
  bool hostAccepted(const Request& request) const;

  // A change must come from the console's own page: its Origin (or, without one, its Referer)
  // must be the console's, and it must carry the session's CSRF token.
  bool fromOwnPage(const Request& request) const;

  static void answerJson(Response& response, int status, const Json& body);

  static void refuse(Response& response, int status, const std::string& why);

  // Decides whether the request goes on to its route; when not, response holds the answer.
  bool admit(Request& request, Response& response);

  bool opensSession(const Request& request) const;

  // The login page with a line of the console's own saying why it is shown again (a fixed
  // text: nothing of the request).
  static void answerLogin(Response& response, int status, const std::string& message);

  // Whether given is the console's token. A source address that gave several wrong ones
  // waits a while before its next try is looked at (429, with Retry-After); the answer to a
  // wrong or early try is in response.
  bool tokenRight(const Request& request, const std::string& given, Response& response);

  // ---- the routes -----------------------------------------------------------------------------

  void serveAsset(const char* name, Response& response);

  void route();

  // ---- the volumes ------------------------------------------------------------------------------

  static std::string peerOf(const Request& request);

  static void answerRefusal(Response& response, const Refusal& why);

  // A query parameter that must be there; the empty text when it is not, which no check passes.
  static std::string param(const Request& request, const char* name);

  static int driveOf(const Request& request) { return parseDrive(param(request, "drive")); }
  static bool addressOf(const Request& request, const char* name, uint32_t fallback,
                        uint32_t& address);

  // The body of a request, taken from it; refused (413) when it is larger than most.
  static bool takeBody(Request& request, Response& response, size_t most, Body& body);

  // A download saved under name: what host file names cannot hold, and what would end the
  // quoted name, written as "_".
  static std::string savedName(std::string name);
  static std::string attachment(const std::string& name);

  static std::string hex8(uint32_t value);

  // A file's .inf line: its name, load, exec and length, and L when it is locked.
  static std::string infLine(const std::string& name, const FileInfo& info);

  void routeVolumes();

  // The most files a download of several takes, and the most bytes they may hold together.
  static constexpr size_t kMostChosen = 256;
  static constexpr uint64_t kMostChosenBytes = 64u << 20;

  // Several files of one drive at once: as one .ssd, or as a zip of each file and its .inf.
  void routeSelection();

  Json linksJson(const std::vector<LinkState>& states) const;

  Json servedJson(RequestLog& formatter, const LinkBoard::Served& served) const;

  // The bytes of a file a text or dump view shows at once; "next" leads to the page after.
  static constexpr size_t kViewPage = 65536;

  // A file as a person reads it: the view the volume tool would choose, or the one asked for
  // ("basic", "text", "dump", "screen", "mode7"); a screen comes as a PNG with png=1. Text and
  // dumps come a page of kViewPage bytes at a time, from offset; a BASIC listing is of a program
  // no longer than a page, as every BBC's BASIC is.
  static void showView(const Request& request, Response& response, const FileInfo& info,
                       const std::vector<uint8_t>& data);

  // Server-sent events: "request" for each request served, "links" whenever a link's state
  // changed, and a comment now and then so that a connection gone is noticed.
  // With volume and drive, "drive" events instead: the drive's stamp when the page opens, and
  // again whenever anything its page shows has changed, however it was changed.
  void streamEvents(const Request& request, Response& response);
  void watchDrive(const Request& request, Response& response);
  // Takes one of the live pages' slots, given back when the stream ends; false, with the answer
  // (503) in response, when every one is taken.
  bool takeLivePage(Response& response);

  // What a drive's page shows, as one number that any change to it changes; as text.
  static uint64_t stampOf(const DriveCatalogue& catalogue);
  static std::string stampText(uint64_t stamp);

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

}  // namespace oxbel::web
