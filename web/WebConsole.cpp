#include "web/WebConsole.h"

#include <arpa/inet.h>
#include <httplib.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <list>
#include <map>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <thread>
#include <utility>
#include <vector>

#include "views/Basic.h"
#include "views/Choose.h"
#include "views/Screen.h"
#include "views/Text.h"
#include "web/Admission.h"
#include "web/Assets.h"
#include "web/Backoff.h"
#include "web/Parameters.h"
#include "web/Sessions.h"
#include "web/WebVolumes.h"

namespace oxbel::web {
namespace {

using Clock = std::chrono::steady_clock;
using Json = nlohmann::json;

const char kCookie[] = "oxbel_session";
const char kCsrfHeader[] = "X-CSRF-Token";
// How often a thread that waits (between requests, for new requests to show) looks whether the
// console is stopping.
constexpr std::chrono::milliseconds kLookAgain{100};

int millisUntil(Clock::time_point deadline) {
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
  return static_cast<int>(std::clamp<int64_t>(left.count(), 0, kLookAgain.count()));
}

// Waits until fd is ready for events, looking at stopping every kLookAgain; false at the
// deadline, when the console stops, or when the connection failed.
bool waitFor(int fd, short events, Clock::time_point deadline, const std::atomic<bool>& stopping) {
  for (;;) {
    if (stopping.load(std::memory_order_relaxed)) return false;
    pollfd entry{fd, events, 0};
    const int ready = ::poll(&entry, 1, millisUntil(deadline));
    if (ready > 0) return (entry.revents & (events | POLLHUP | POLLERR)) != 0;
    if (ready < 0 && errno != EINTR) return false;
    if (Clock::now() >= deadline) return false;
  }
}

std::string addressOf(const sockaddr_storage& address, int& port) {
  char text[INET6_ADDRSTRLEN] = "";
  port = -1;
  if (address.ss_family == AF_INET) {
    const auto& v4 = reinterpret_cast<const sockaddr_in&>(address);
    inet_ntop(AF_INET, &v4.sin_addr, text, sizeof text);
    port = ntohs(v4.sin_port);
  } else if (address.ss_family == AF_INET6) {
    const auto& v6 = reinterpret_cast<const sockaddr_in6&>(address);
    inet_ntop(AF_INET6, &v6.sin6_addr, text, sizeof text);
    port = ntohs(v6.sin6_port);
  }
  return text;
}

// JSON text of value. Names on the host and in images may hold any bytes; those that are no
// UTF-8 are shown as U+FFFD rather than failing the answer.
std::string jsonText(const Json& value) {
  return value.dump(-1, ' ', false, Json::error_handler_t::replace);
}

// One client's connection, read with the console's time limits: each read or write may stall
// for stallTime at most, and a request must have arrived by its deadline. Reads are buffered,
// as the library reads a request's head byte by byte.
class ConnectionStream final : public httplib::Stream {
 public:
  ConnectionStream(int fd, const WebOptions& options, const std::atomic<bool>& stopping)
      : fd_(fd), options_(options), stopping_(stopping) {}

  // Waits for the next request on the connection, at most idleTime; then gives its head
  // headerTime to arrive.
  bool nextRequest() {
    if (begin_ == end_ && !waitFor(fd_, POLLIN, Clock::now() + options_.idleTime, stopping_))
      return false;
    deadline_ = Clock::now() + options_.headerTime;
    return true;
  }
  // The head has been read: the body may take bodyTime.
  void headRead() { deadline_ = Clock::now() + options_.bodyTime; }

  bool is_readable() const override { return begin_ != end_ || waitToRead(); }
  bool is_writable() const override {
    return waitFor(fd_, POLLOUT, Clock::now() + options_.stallTime, stopping_);
  }
  ssize_t read(char* ptr, size_t size) override {
    if (begin_ == end_) {
      if (!waitToRead()) return -1;
      ssize_t got;
      do {
        got = ::recv(fd_, buffer_, sizeof buffer_, 0);
      } while (got < 0 && errno == EINTR);
      if (got <= 0) return got;
      begin_ = 0;
      end_ = static_cast<size_t>(got);
    }
    const size_t n = std::min(size, end_ - begin_);
    std::memcpy(ptr, buffer_ + begin_, n);
    begin_ += n;
    return static_cast<ssize_t>(n);
  }
  ssize_t write(const char* ptr, size_t size) override {
    if (!is_writable()) return -1;
    ssize_t sent;
    do {
      sent = ::send(fd_, ptr, size, MSG_NOSIGNAL);
    } while (sent < 0 && errno == EINTR);
    return sent;
  }
  void get_remote_ip_and_port(std::string& ip, int& port) const override {
    sockaddr_storage address{};
    socklen_t length = sizeof address;
    if (getpeername(fd_, reinterpret_cast<sockaddr*>(&address), &length) == 0)
      ip = addressOf(address, port);
  }
  void get_local_ip_and_port(std::string& ip, int& port) const override {
    sockaddr_storage address{};
    socklen_t length = sizeof address;
    if (getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &length) == 0)
      ip = addressOf(address, port);
  }
  socket_t socket() const override { return fd_; }

 private:
  bool waitToRead() const {
    return waitFor(fd_, POLLIN, std::min(deadline_, Clock::now() + options_.stallTime), stopping_);
  }

  int fd_;
  const WebOptions& options_;
  const std::atomic<bool>& stopping_;
  Clock::time_point deadline_ = Clock::now();
  char buffer_[4096];
  size_t begin_ = 0;
  size_t end_ = 0;
};

// The connection a console thread serves, so that the routing can move its deadline on.
thread_local ConnectionStream* currentStream = nullptr;
// Set while the accepting thread turns a connection away: there are too many already.
thread_local bool turningAway = false;

// Answers 503 at once and closes: the connection is over a bound. The answer fits any socket's
// buffer, so that the send never waits.
void turnAway(int fd) {
  static const char kBusy[] =
      "HTTP/1.1 503 Service Unavailable\r\nContent-Length: 0\r\nRetry-After: 1\r\n"
      "Connection: close\r\n\r\n";
  [[maybe_unused]] ssize_t sent = ::send(fd, kBusy, sizeof kBusy - 1, MSG_NOSIGNAL | MSG_DONTWAIT);
  ::shutdown(fd, SHUT_RDWR);
  ::close(fd);
}

// A thread for each connection, up to a bound; beyond it the connection is turned away on the
// accepting thread, so that it never waits in a queue behind slow ones.
class ConnectionThreads final : public httplib::TaskQueue {
 public:
  explicit ConnectionThreads(int most) : most_(most) {}
  ~ConnectionThreads() override { shutdown(); }

  void enqueue(std::function<void()> fn) override {
    std::unique_lock lock(mutex_);
    reap();
    if (running_ >= most_) {
      lock.unlock();
      turningAway = true;
      fn();
      turningAway = false;
      return;
    }
    ++running_;
    threads_.emplace_back();
    auto self = std::prev(threads_.end());
    self->thread = std::thread([this, self, fn = std::move(fn)] {
      fn();
      std::lock_guard done(mutex_);
      self->finished = true;
      --running_;
    });
  }
  void shutdown() override {
    // An entry stays until its thread has ended: the thread marks it finished as its last act.
    std::unique_lock lock(mutex_);
    while (!threads_.empty()) {
      const auto first = threads_.begin();
      std::thread thread = std::move(first->thread);
      lock.unlock();
      if (thread.joinable()) thread.join();
      lock.lock();
      threads_.erase(first);
    }
  }

 private:
  struct Entry {
    std::thread thread;
    bool finished = false;
  };
  // Joins the threads that have ended; under mutex_.
  void reap() {
    for (auto it = threads_.begin(); it != threads_.end();) {
      if (it->finished) {
        it->thread.join();
        it = threads_.erase(it);
      } else {
        ++it;
      }
    }
  }
  const int most_;
  std::mutex mutex_;
  std::list<Entry> threads_;
  int running_ = 0;
};

}  // namespace

class WebConsole::Impl final : public httplib::Server {
 public:
  Impl(WebOptions options, LinkBoard& board, WebVolumes* volumes)
      : options_(std::move(options)),
        board_(board),
        volumes_(volumes),
        sessions_(options_.token.empty() ? std::chrono::seconds::zero() : options_.sessionIdle) {
    new_task_queue = [this] { return new ConnectionThreads(options_.maxConnections); };
    set_read_timeout(options_.stallTime);
    set_write_timeout(options_.stallTime);
    set_keep_alive_timeout(options_.idleTime.count());
    set_keep_alive_max_count(kRequestsPerConnection);
    set_payload_max_length(kMaxBody);
    set_default_headers({
        {"X-Content-Type-Options", "nosniff"},
        {"X-Frame-Options", "DENY"},
        {"Referrer-Policy", "same-origin"},
        {"Cache-Control", "no-store"},
        {"Content-Security-Policy",
         // Styles inline too: a teletext screen comes with a colour on each run of text.
         "default-src 'self'; img-src 'self' data:; style-src 'self' 'unsafe-inline'; "
         "frame-ancestors 'none'; form-action 'self'"},
    });
    set_pre_routing_handler([this](const httplib::Request& request, httplib::Response& response) {
      if (currentStream != nullptr) currentStream->headRead();
      return admit(request, response) ? HandlerResponse::Unhandled : HandlerResponse::Handled;
    });
    set_exception_handler(
        [](const httplib::Request&, httplib::Response& response, const std::exception_ptr&) {
          response.status = 500;
          response.set_content("{\"error\":\"the console failed to answer\"}", "application/json");
        });
    route();
  }

  bool begin(std::string& error) {
    const std::string host = options_.host.size() > 1 && options_.host.front() == '['
                                 ? options_.host.substr(1, options_.host.size() - 2)
                                 : options_.host;
    if (host.find(':') != std::string::npos) set_address_family(AF_INET6);
    const int port = std::stoi(options_.port);
    errno = 0;
    if (port == 0) {
      port_ = bind_to_any_port(host);
    } else if (bind_to_port(host, port)) {
      port_ = port;
    }
    if (port_ <= 0) {
      const int reason = errno;
      error = "web console '" + options_.host + ":" + options_.port + "': cannot listen there";
      if (reason != 0) error += ": " + std::string(std::strerror(reason));
      return false;
    }
    admission_.emplace(options_.host, port_, options_.origins, !options_.token.empty());
    return true;
  }

  bool serveBound() {
    if (port_ <= 0) return false;
    thread_ = std::thread([this] { listen_after_bind(); });
    return true;
  }

  std::string address() const {
    return "http://" + options_.host + ":" + std::to_string(port_) + "/";
  }

  void end() {
    stopping_.store(true);
    httplib::Server::stop();
    if (thread_.joinable()) thread_.join();
  }

 private:
  // The largest body a request may bring: the largest file the link carries, and a little for
  // what comes with it.
  static constexpr size_t kMaxBody = 16777215 + 65536;
  // Requests one connection may carry before it is closed, so that connections turn over.
  static constexpr int kRequestsPerConnection = 100;

  bool process_and_close_socket(socket_t fd) override {
    if (turningAway) {
      turnAway(fd);
      return true;
    }
    // A response goes out in several writes (head, then body): without this, the second waits
    // for the browser's delayed acknowledgement of the first, some 40 ms on every request
    // after the first of a connection.
    const int on = 1;
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    ConnectionStream stream(fd, options_, stopping_);
    std::string peer;
    int peerPort = 0;
    stream.get_remote_ip_and_port(peer, peerPort);
    {
      std::lock_guard lock(peersMutex_);
      if (peers_[peer] >= options_.maxPerAddress) {
        turnAway(fd);
        return true;
      }
      ++peers_[peer];
    }
    currentStream = &stream;
    // Keep-alive: as many requests as come before the connection is idle for idleTime.
    for (int count = kRequestsPerConnection; count > 0 && stream.nextRequest(); --count) {
      bool closed = false;
      const bool closing = count == 1 || stopping_.load();
      if (!process_request(stream, closing, closed, [](httplib::Request&) {}) || closed) break;
    }
    currentStream = nullptr;
    ::shutdown(fd, SHUT_RDWR);
    ::close(fd);
    std::lock_guard lock(peersMutex_);
    if (--peers_[peer] == 0) peers_.erase(peer);
    return true;
  }

  // ---- who may ask what ---------------------------------------------------------------------

  static std::string cookieOf(const httplib::Request& request, const std::string& name) {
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

  void setSessionCookie(httplib::Response& response, const std::string& id) {
    response.set_header("Set-Cookie",
                        std::string(kCookie) + "=" + id + "; Path=/; HttpOnly; SameSite=Strict");
  }

  // Without a token the console answers loopback only, and a page of another site must not
  // reach it by a name of its own that resolves to loopback (DNS rebinding).
  bool hostAccepted(const httplib::Request& request) const {
    return admission_->hostAccepted(request.get_header_value("Host"));
  }

  // A change must come from the console's own page: its Origin (or, without one, its Referer)
  // must be the console's, and it must carry the session's CSRF token.
  bool fromOwnPage(const httplib::Request& request) const {
    const std::string host = request.get_header_value("Host");
    if (request.has_header("Origin"))
      return admission_->ownOrigin(request.get_header_value("Origin"), host);
    return admission_->ownReferer(request.get_header_value("Referer"), host);
  }

  static void answerJson(httplib::Response& response, int status, const Json& body) {
    response.status = status;
    response.set_content(jsonText(body), "application/json");
  }
  static void refuse(httplib::Response& response, int status, const std::string& why) {
    answerJson(response, status, Json{{"error", why}});
  }

  // Decides whether the request goes on to its route; when not, response holds the answer.
  bool admit(const httplib::Request& request, httplib::Response& response) {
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
    sessionId = id;
    sessionCsrf = csrf;
    return true;
  }

  bool opensSession(const httplib::Request& request) const {
    return request.method == "GET" &&
           admission_->opensSession(request.path, request.get_header_value("Sec-Fetch-Site"),
                                    request.get_header_value("Origin"),
                                    request.get_header_value("Referer"),
                                    request.get_header_value("Host"));
  }

  // The login page with a line of the console's own saying why it is shown again (a fixed
  // text: nothing of the request).
  static void answerLogin(httplib::Response& response, int status, const std::string& message) {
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
  bool tokenRight(const httplib::Request& request, const std::string& given,
                  httplib::Response& response) {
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

  // The session of the request being routed on this thread, and its CSRF token.
  static thread_local std::string sessionId;
  static thread_local std::string sessionCsrf;

  // ---- the routes -----------------------------------------------------------------------------

  void serveAsset(const char* name, httplib::Response& response) {
    const Asset& found = asset(name);
    response.set_content(found.text(), found.type);
  }

  void route() {
    Get("/", [this](const httplib::Request&, httplib::Response& response) {
      serveAsset("index.html", response);
    });
    for (const char* name : {"app.js", "app.css", "icon.svg"}) {
      Get(std::string("/") + name,
          [this, name](const httplib::Request&, httplib::Response& r) { serveAsset(name, r); });
    }
    Get("/login", [this](const httplib::Request&, httplib::Response& response) {
      serveAsset("login.html", response);
    });
    Post("/login", [this](const httplib::Request& request, httplib::Response& response) {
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
    Get("/api/session", [this](const httplib::Request&, httplib::Response& response) {
      answerJson(response, 200, Json{{"csrf", sessionCsrf}, {"token", !options_.token.empty()}});
    });
    // Signing out ends the session and clears its cookie.
    Post("/logout", [this](const httplib::Request&, httplib::Response& response) {
      sessions_.close(sessionId);
      response.set_header("Set-Cookie",
                          std::string(kCookie) + "=; Path=/; Max-Age=0; HttpOnly; SameSite=Strict");
      response.status = 204;
    });
    Get("/api/links", [this](const httplib::Request&, httplib::Response& response) {
      uint64_t version = 0;
      answerJson(response, 200, linksJson(board_.links(version)));
    });
    Get("/api/requests", [this](const httplib::Request& request, httplib::Response& response) {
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
    Get("/api/events", [this](const httplib::Request& request, httplib::Response& response) {
      streamEvents(request, response);
    });
    if (volumes_ != nullptr) routeVolumes();
  }

  // ---- the volumes ------------------------------------------------------------------------------

  using Handler = std::function<void(const httplib::Request&, httplib::Response&)>;

  static std::string peerOf(const httplib::Request& request) {
    return request.remote_addr + ":" + std::to_string(request.remote_port);
  }
  static void answerRefusal(httplib::Response& response, const Refusal& why) {
    Json body{{"error", why.text}};
    if (why.error != 0) body["number"] = why.error;
    answerJson(response, why.status, body);
  }
  // A query parameter that must be there; the empty text when it is not, which no check passes.
  static std::string param(const httplib::Request& request, const char* name) {
    return request.has_param(name) ? request.get_param_value(name) : std::string();
  }
  static int driveOf(const httplib::Request& request) {
    return parseDrive(param(request, "drive"));
  }
  static bool addressOf(const httplib::Request& request, const char* name, uint32_t fallback,
                        uint32_t& address) {
    return parseAddress(param(request, name), fallback, address);
  }
  // The body of a request, refused (413) before anything is stored when it would be larger
  // than most; false when refused or cut short.
  static bool readBody(const httplib::Request& request, httplib::Response& response,
                       const httplib::ContentReader& reader, size_t most, std::string& body) {
    if (request.has_header("Content-Length") &&
        request.get_header_value<uint64_t>("Content-Length") > most) {
      refuse(response, 413, "larger than " + std::to_string(most) + " bytes");
      return false;
    }
    bool tooLarge = false;
    const bool read = reader([&](const char* data, size_t length) {
      if (body.size() + length > most) {
        tooLarge = true;
        return false;
      }
      body.append(data, length);
      return true;
    });
    if (tooLarge) {
      refuse(response, 413, "larger than " + std::to_string(most) + " bytes");
      return false;
    }
    if (!read) refuse(response, 400, "the body did not arrive whole");
    return read;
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
    Get("/api/volumes", [&v](const httplib::Request&, httplib::Response& response) {
      Json list = Json::array();
      for (const VolumeSummary& volume : v.volumes()) {
        Json drives = Json::array();
        for (size_t i = 0; i < volume.drives.size(); ++i)
          drives.push_back({{"drive", volume.drives[i]}, {"files", volume.files[i]}});
        list.push_back({{"name", volume.name}, {"kind", volume.kind}, {"drives", drives}});
      }
      answerJson(response, 200, list);
    });
    Post("/api/volumes", [&v](const httplib::Request& request, httplib::Response& response) {
      Refusal why;
      if (!v.makeVolume(peerOf(request), param(request, "name"), why))
        return answerRefusal(response, why);
      answerJson(response, 201, Json{{"name", param(request, "name")}});
    });
    Put("/api/images", [&v](const httplib::Request& request, httplib::Response& response,
                            const httplib::ContentReader& reader) {
      const std::string kind = param(request, "kind");
      if (kind != "ssd" && kind != "dsd") return refuse(response, 400, "kind is ssd or dsd");
      std::string image;
      const bool doubleSided = kind == "dsd";
      if (!readBody(request, response, reader, WebVolumes::kLargestImage, image)) return;
      Refusal why;
      if (!v.addImage(peerOf(request), param(request, "name"), doubleSided, image,
                      param(request, "unpack") == "1", why))
        return answerRefusal(response, why);
      answerJson(response, 201, Json{{"name", param(request, "name")}});
    });
    Get("/api/image", [&v](const httplib::Request& request, httplib::Response& response) {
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
    Get("/api/search", [&v](const httplib::Request& request, httplib::Response& response) {
      const std::string pattern = param(request, "name");
      if (pattern.empty() || pattern.size() > 64)
        return refuse(response, 400, "a name to look for");
      Json found = Json::array();
      for (const FoundFile& file : v.search(pattern))
        found.push_back({{"volume", file.volume}, {"drive", file.drive}, {"name", file.name}});
      answerJson(response, 200, found);
    });
    Get("/api/catalogue", [&v](const httplib::Request& request, httplib::Response& response) {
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
    Post("/api/title", [&v](const httplib::Request& request, httplib::Response& response) {
      Refusal why;
      if (!v.setTitle(peerOf(request), param(request, "volume"), driveOf(request),
                      param(request, "title"), why))
        return answerRefusal(response, why);
      answerJson(response, 200, Json{{"title", param(request, "title")}});
    });
    Post("/api/boot", [&v](const httplib::Request& request, httplib::Response& response) {
      const std::string option = param(request, "option");
      Refusal why;
      if (option.size() != 1 || option[0] < '0' || option[0] > '3')
        return refuse(response, 400, "a boot option is 0 to 3");
      if (!v.setBootOption(peerOf(request), param(request, "volume"), driveOf(request),
                           option[0] - '0', why))
        return answerRefusal(response, why);
      answerJson(response, 200, Json{{"bootOption", option[0] - '0'}});
    });
    Get("/api/file", [&v](const httplib::Request& request, httplib::Response& response) {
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
    Put("/api/file", [&v](const httplib::Request& request, httplib::Response& response,
                          const httplib::ContentReader& reader) {
      FileInfo info;
      if (!addressOf(request, "load", 0, info.load) || !addressOf(request, "exec", 0, info.exec))
        return refuse(response, 400, "addresses are hexadecimal");
      info.attributes = param(request, "locked") == "1" ? kLockBit : 0;
      std::string data;
      if (!readBody(request, response, reader, kMaxFileSize, data)) return;
      Refusal why;
      if (!v.save(peerOf(request), param(request, "volume"), driveOf(request),
                  param(request, "name"), info, data, why))
        return answerRefusal(response, why);
      answerJson(response, 201, Json{{"name", param(request, "name")}, {"length", data.size()}});
    });
    Delete("/api/file", [&v](const httplib::Request& request, httplib::Response& response) {
      Refusal why;
      if (!v.remove(peerOf(request), param(request, "volume"), driveOf(request),
                    param(request, "name"), why))
        return answerRefusal(response, why);
      response.status = 204;
    });
    Post("/api/rename", [&v](const httplib::Request& request, httplib::Response& response) {
      Refusal why;
      if (!v.rename(peerOf(request), param(request, "volume"), driveOf(request),
                    param(request, "name"), param(request, "to"), why))
        return answerRefusal(response, why);
      answerJson(response, 200, Json{{"name", param(request, "to")}});
    });
    Get("/api/view", [&v](const httplib::Request& request, httplib::Response& response) {
      FileInfo info;
      std::vector<uint8_t> data;
      Refusal why;
      if (!v.load(peerOf(request), param(request, "volume"), driveOf(request),
                  param(request, "name"), info, data, why))
        return answerRefusal(response, why);
      showView(request, response, info, data);
    });
    Post("/api/access", [&v](const httplib::Request& request, httplib::Response& response) {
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
  static void showView(const httplib::Request& request, httplib::Response& response,
                       const FileInfo& info, const std::vector<uint8_t>& data) {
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
  void streamEvents(const httplib::Request& request, httplib::Response& response) {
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
    // Where the stream is: the last request sent, the version of the links last sent and when.
    struct Position {
      uint64_t request = 0;
      uint64_t links = UINT64_MAX;
      Clock::time_point linksSent;
    };
    auto position = std::make_shared<Position>();
    position->request = after;
    response.set_header("X-Accel-Buffering", "no");
    response.set_chunked_content_provider(
        "text/event-stream",
        [this, formatter, position](size_t, httplib::DataSink& sink) {
          const Clock::time_point until = Clock::now() + std::chrono::seconds(15);
          while (!stopping_.load()) {
            std::string events;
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
            if (events.empty() && Clock::now() >= until) events = ": still here\n\n";
            if (!events.empty()) return sink.write(events.data(), events.size());
            std::this_thread::sleep_for(kLookAgain / 4);
          }
          return false;
        },
        [this](bool) { streams_.fetch_sub(1); });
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
  std::mutex peersMutex_;
  std::map<std::string, int> peers_;
  int port_ = 0;
  std::thread thread_;
};

thread_local std::string WebConsole::Impl::sessionId;
thread_local std::string WebConsole::Impl::sessionCsrf;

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
