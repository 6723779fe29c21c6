#include "web/HttpServer.h"

#include <malloc.h>
#include <netinet/tcp.h>
#include <sys/resource.h>

#include <algorithm>
#include <array>
#include <boost/asio.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http.hpp>
#include <cerrno>
#include <cstring>
#include <future>
#include <map>
#include <optional>
#include <set>
#include <thread>
#include <utility>
#include <vector>

namespace oxbel::web {
namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = asio::ip::tcp;
using Clock = std::chrono::steady_clock;
using ErrorCode = boost::system::error_code;

// How long a stream waits before it looks for more to send.
constexpr std::chrono::milliseconds kStreamPause{25};
// A body or an answer larger than this gives its memory back to the system when it is done.
constexpr size_t kLargeBuffer = 1 << 20;
// How long a connection refused before its body is read on and dropped before it is closed.
constexpr std::chrono::seconds kLinger{2};
// The most of a body or an answer written at once, so that a stalled write is noticed.
constexpr size_t kWritePiece = 256 * 1024;

// The answer to a connection over a bound: it fits any socket's buffer, so the send never waits.
const char kBusy[] =
    "HTTP/1.1 503 Service Unavailable\r\nContent-Length: 0\r\nRetry-After: 1\r\n"
    "Connection: close\r\n\r\n";

std::string reasonOf(int status) {
  const beast::string_view reason = http::obsolete_reason(static_cast<http::status>(status));
  return std::string(reason.data(), reason.size());
}

// Descriptors kept for the rest of the program: its links, files and journal.
constexpr long kSpareDescriptors = 256;

// Lets this process open as many descriptors as the system allows it, as each connection needs
// one; the number it may open.
long raiseDescriptorLimit() {
  rlimit limit{};
  if (getrlimit(RLIMIT_NOFILE, &limit) != 0) return 1024;
  if (limit.rlim_cur < limit.rlim_max) {
    const rlim_t was = limit.rlim_cur;
    limit.rlim_cur = limit.rlim_max;
    if (setrlimit(RLIMIT_NOFILE, &limit) != 0) limit.rlim_cur = was;
  }
  return limit.rlim_cur == RLIM_INFINITY ? 1L << 20 : static_cast<long>(limit.rlim_cur);
}

// The error of a body the host has no room for.
ErrorCode noRoom() {
  return boost::system::errc::make_error_code(boost::system::errc::no_space_on_device);
}

// A request's body as the parser reads it: straight into a Body, which spools a large one to a
// file as it arrives.
struct SpooledBody {
  using value_type = Body;
  static uint64_t size(const value_type& body) { return body.size(); }

  class reader {
   public:
    template <bool isRequest, class Fields>
    reader(http::header<isRequest, Fields>&, value_type& body) : body_(body) {}

    void init(const boost::optional<uint64_t>& length, ErrorCode& ec) {
      std::string error;
      if (!body_.begin(length ? std::optional<uint64_t>(*length) : std::nullopt, error))
        ec = noRoom();
      else
        ec = {};
    }
    template <class Buffers>
    size_t put(const Buffers& buffers, ErrorCode& ec) {
      size_t taken = 0;
      std::string error;
      for (const auto piece : beast::buffers_range_ref(buffers)) {
        if (!body_.append(static_cast<const uint8_t*>(piece.data()), piece.size(), error)) {
          ec = noRoom();
          return taken;
        }
        taken += piece.size();
      }
      ec = {};
      return taken;
    }
    void finish(ErrorCode& ec) { ec = {}; }

   private:
    value_type& body_;
  };
};

}  // namespace

class HttpServer::Engine {
 public:
  Engine(HttpLimits limits, const Router& router, Admit admit, Headers defaults,
         std::function<void(Response&)> failed)
      : limits_(limits),
        router_(router),
        admit_(std::move(admit)),
        defaults_(std::move(defaults)),
        failed_(std::move(failed)),
        acceptor_(io_),
        workers_(static_cast<size_t>(std::max(1, limits.workers))) {}

  bool bind(const std::string& host, int port, std::string& error) {
    ErrorCode ec;
    tcp::resolver resolver(io_);
    const auto found = resolver.resolve(
        host, std::to_string(port), tcp::resolver::passive | tcp::resolver::numeric_service, ec);
    if (ec || found.empty()) {
      error = ec ? ec.message() : "no such address";
      return false;
    }
    const tcp::endpoint endpoint = found.begin()->endpoint();
    acceptor_.open(endpoint.protocol(), ec);
    if (!ec) acceptor_.set_option(tcp::acceptor::reuse_address(true), ec);
    if (!ec) acceptor_.bind(endpoint, ec);
    if (!ec) acceptor_.listen(asio::socket_base::max_listen_connections, ec);
    if (ec) {
      error = ec.message();
      acceptor_.close();
      return false;
    }
    port_ = acceptor_.local_endpoint().port();
    // Connections never take the descriptors that the links and the volumes need.
    const long descriptors = raiseDescriptorLimit();
    maxConnections_ = static_cast<int>(
        std::clamp<long>(descriptors - kSpareDescriptors, 1, limits_.maxConnections));
    return true;
  }

  int port() const { return port_; }

  void serve() {
    // A buffer of a megabyte or more (an upload's or a download's, the server's for a large
    // file) is mapped on its own and goes back to the system when it is freed: an allocator
    // left to raise its threshold would keep the memory of the largest request for good, in
    // each worker's arena.
    mallopt(M_MMAP_THRESHOLD, static_cast<int>(kLargeBuffer));
    accept();
    thread_ = std::thread([this] { io_.run(); });
  }

  void stop();

  class Connection;

 private:
  void accept() {
    acceptor_.async_accept([this](ErrorCode ec, tcp::socket socket) {
      if (ec == asio::error::operation_aborted || !acceptor_.is_open()) return;
      if (ec) {
        // Out of descriptors, most likely: try again shortly rather than spin.
        auto pause = std::make_shared<asio::steady_timer>(io_, std::chrono::milliseconds(100));
        pause->async_wait([this, pause](ErrorCode) { accept(); });
        return;
      }
      admitConnection(std::move(socket));
      accept();
    });
  }

  void admitConnection(tcp::socket socket);

  friend class Connection;
  const HttpLimits limits_;
  const Router& router_;
  const Admit admit_;
  const Headers defaults_;
  const std::function<void(Response&)> failed_;
  asio::io_context io_{1};
  tcp::acceptor acceptor_;
  asio::thread_pool workers_;
  std::thread thread_;
  int port_ = 0;
  int maxConnections_ = 0;
  bool stopping_ = false;
  // The rest is used on the engine's thread only.
  std::set<std::shared_ptr<Connection>> open_;
  std::map<std::string, int> perAddress_;
  int bodies_ = 0;
};

class HttpServer::Engine::Connection : public std::enable_shared_from_this<Connection> {
 public:
  Connection(Engine& engine, tcp::socket socket, std::string address, int port)
      : engine_(engine),
        socket_(std::move(socket)),
        deadline_(engine.io_),
        pause_(engine.io_),
        address_(std::move(address)),
        port_(port) {}

  void start() {
    ErrorCode ignored;
    // An answer goes out in several writes (head, then body): without this, the second waits
    // for the peer's delayed acknowledgement of the first.
    socket_.set_option(tcp::no_delay(true), ignored);
    nextRequest();
  }

  // Ends the connection, on the engine's thread; what is pending is cancelled.
  void close() {
    if (closed_) return;
    closed_ = true;
    ErrorCode ignored;
    socket_.shutdown(tcp::socket::shutdown_both, ignored);
    socket_.close(ignored);
    deadline_.cancel();
    pause_.cancel();
    releaseBody();
    endStream();
    if (--engine_.perAddress_[address_] == 0) engine_.perAddress_.erase(address_);
    engine_.open_.erase(shared_from_this());
  }

 private:
  using HeadParser = http::request_parser<http::empty_body>;
  using BodyParser = http::request_parser<SpooledBody>;

  // Closes the connection when the deadline passes, unless it is moved on first.
  void armDeadline(Clock::duration within) {
    deadline_.expires_after(within);
    deadline_.async_wait([self = shared_from_this()](ErrorCode ec) {
      if (!ec && self->deadline_.expiry() <= Clock::now()) self->close();
    });
  }

  void nextRequest() {
    if (closed_) return;
    if (served_ >= engine_.limits_.requestsPerConnection || engine_.stopping_) return close();
    head_.emplace();
    head_->header_limit(static_cast<uint32_t>(engine_.limits_.maxHead));
    head_->body_limit(engine_.limits_.maxBody);
    body_.reset();
    if (buffer_.size() > 0) return readHead();
    buffer_.shrink_to_fit();
    // Idle until the next request's first byte.
    armDeadline(engine_.limits_.idleTime);
    socket_.async_wait(tcp::socket::wait_read, [self = shared_from_this()](ErrorCode ec) {
      if (ec || self->closed_) return self->close();
      self->readHead();
    });
  }

  void readHead() {
    armDeadline(engine_.limits_.headerTime);
    http::async_read_header(socket_, buffer_, *head_,
                            [self = shared_from_this()](ErrorCode ec, size_t) {
                              if (!self->closed_) self->headRead(ec);
                            });
  }

  void headRead(ErrorCode ec) {
    if (ec == http::error::header_limit) return refuse(431, "the request's head is too large");
    if (ec == http::error::body_limit) return refuse(413, "the request's body is too large");
    if (ec) {
      // Cut short or garbled: a request that was never whole is not answered.
      if (ec == http::error::end_of_stream || ec == asio::error::eof ||
          ec == asio::error::operation_aborted || ec == asio::error::connection_reset)
        return close();
      return refuse(400, "not an HTTP request");
    }
    ++served_;
    const auto& head = head_->get();
    request_ = std::make_shared<Request>();
    Request& request = *request_;
    request.method = std::string(head.method_string());
    request.target = std::string(head.target());
    const size_t query = request.target.find('?');
    request.path = decodeUrl(request.target.substr(0, query), false);
    if (query != std::string::npos) parseQuery(request.target.substr(query + 1), request.params);
    for (const auto& field : head)
      request.headers.emplace(std::string(field.name_string()), std::string(field.value()));
    request.remote_addr = address_;
    request.remote_port = port_;
    keepAlive_ = head_->keep_alive();
    response_ = std::make_shared<Response>();
    // Until it is read, a body stands between this answer and the peer reading it.
    bodyLeft_ = !head_->is_done();
    bool admitted = false;
    try {
      admitted = engine_.admit_(request, *response_);
    } catch (...) {
      *response_ = Response();
      engine_.failed_(*response_);
      keepAlive_ = false;
    }
    if (!admitted) {
      // The body, if any, stays unread: the connection cannot carry another request.
      if (!head_->is_done()) keepAlive_ = false;
      return answer();
    }
    route_ = engine_.router_.find(request.method, request.path);
    if (head_->is_done()) return dispatch();
    // A body is read only for a route that takes it, and only as large as it takes.
    if (route_ == nullptr) {
      keepAlive_ = false;
      response_->status = 404;
      return answer();
    }
    uint64_t most = engine_.limits_.maxBody;
    if (route_->most) most = std::min(most, route_->most(request));
    if (head_->content_length() && *head_->content_length() > most)
      return refuse(413, "larger than " + std::to_string(most) + " bytes");
    if (engine_.bodies_ >= engine_.limits_.maxBodies) {
      keepAlive_ = false;
      response_->set_header("Retry-After", "1");
      return refuse(503, "too many requests bring a body at once");
    }
    ++engine_.bodies_;
    readingBody_ = true;
    bodyDeadline_ = Clock::now() + engine_.limits_.bodyTime;
    const bool waitsToContinue = beast::iequals(head[http::field::expect], "100-continue");
    // The head read so far goes on to the parser of the body; head is no more.
    body_.emplace(std::move(*head_));
    body_->body_limit(most);
    if (waitsToContinue) {
      static const char kContinue[] = "HTTP/1.1 100 Continue\r\n\r\n";
      armDeadline(engine_.limits_.stallTime);
      return asio::async_write(socket_, asio::buffer(kContinue, sizeof kContinue - 1),
                               [self = shared_from_this()](ErrorCode error, size_t) {
                                 if (error || self->closed_) return self->close();
                                 self->readBody();
                               });
    }
    readBody();
  }

  void readBody() {
    armDeadline(std::min<Clock::duration>(engine_.limits_.stallTime, bodyDeadline_ - Clock::now()));
    http::async_read_some(socket_, buffer_, *body_,
                          [self = shared_from_this()](ErrorCode ec, size_t) {
                            if (self->closed_) return;
                            if (ec == http::error::body_limit) {
                              self->releaseBody();
                              return self->refuse(413, "the request's body is too large");
                            }
                            if (ec == noRoom()) {
                              self->releaseBody();
                              return self->refuse(507, "no room for the upload on the host");
                            }
                            if (ec) return self->close();
                            if (!self->body_->is_done()) return self->readBody();
                            self->bodyLeft_ = false;
                            self->releaseBody();
                            self->request_->body = std::move(self->body_->get().body());
                            self->dispatch();
                          });
  }

  void releaseBody() {
    if (!readingBody_) return;
    readingBody_ = false;
    --engine_.bodies_;
  }

  // Runs the route on a worker; the answer comes back to this thread.
  void dispatch() {
    deadline_.cancel();
    large_ = request_->body.size() >= Body::kInMemory;
    // A posted form's fields are parameters too (the login form's). An upload is a PUT and
    // stays a body whatever it calls itself (curl's --data-binary calls a file a form), and so
    // does a large body.
    const auto form = request_->get_header_value("Content-Type");
    if (request_->method == "POST" && form.starts_with("application/x-www-form-urlencoded") &&
        request_->body.size() <= Body::kInMemory)
      parseQuery(request_->body.text(), request_->params);
    asio::post(engine_.workers_,
               [self = shared_from_this(), request = request_, response = response_] {
                 const Route* route = self->route_;
                 if (route == nullptr) {
                   response->status = 404;
                 } else {
                   try {
                     route->handler(*request, *response);
                   } catch (...) {
                     *response = Response();
                     self->engine_.failed_(*response);
                   }
                 }
                 asio::post(self->engine_.io_, [self] { self->answer(); });
               });
  }

  void refuse(int status, const std::string& why) {
    if (!response_) response_ = std::make_shared<Response>();
    response_->status = status;
    response_->set_content("{\"error\":\"" + why + "\"}", "application/json");
    keepAlive_ = false;
    answer();
  }

  // Writes response_ as the answer to request_ (absent when the head never arrived whole).
  void answer() {
    if (closed_) {
      // A stream that never began has ended all the same.
      if (response_ && response_->next) {
        stream_ = true;
        endStream();
      }
      return;
    }
    Response& response = *response_;
    const bool head = request_ && request_->method == "HEAD";
    std::string text =
        "HTTP/1.1 " + std::to_string(response.status) + " " + reasonOf(response.status) + "\r\n";
    auto add = [&text](const std::string& name, const std::string& value) {
      text += name + ": " + value + "\r\n";
    };
    const bool streaming = static_cast<bool>(response.next);
    bodyFirst_ = 0;
    bodyLength_ = response.body.size();
    if (!streaming && response.status == 200 && request_ && (request_->method == "GET" || head) &&
        request_->has_header("Range")) {
      ByteRange range;
      switch (parseRange(request_->get_header_value("Range"), response.body.size(), range)) {
        case RangeAsk::kWhole:
          break;
        case RangeAsk::kPart:
          response.status = 206;
          text = "HTTP/1.1 206 " + reasonOf(206) + "\r\n";
          add("Content-Range", "bytes " + std::to_string(range.first) + "-" +
                                   std::to_string(range.first + range.length - 1) + "/" +
                                   std::to_string(response.body.size()));
          bodyFirst_ = range.first;
          bodyLength_ = range.length;
          break;
        case RangeAsk::kUnsatisfiable:
          response.status = 416;
          text = "HTTP/1.1 416 " + reasonOf(416) + "\r\n";
          add("Content-Range", "bytes */" + std::to_string(response.body.size()));
          bodyLength_ = 0;
          break;
      }
    }
    for (const auto& [name, value] : engine_.defaults_)
      if (!response.headers.contains(name)) add(name, value);
    for (const auto& [name, value] : response.headers) add(name, value);
    if (streaming) {
      add("Transfer-Encoding", "chunked");
      keepAlive_ = false;
    } else if (response.status != 204 && response.status != 304) {
      // Those two never have a body, nor a length.
      add("Content-Length", std::to_string(bodyLength_));
    }
    if (served_ >= engine_.limits_.requestsPerConnection || engine_.stopping_) keepAlive_ = false;
    add("Connection", keepAlive_ ? "keep-alive" : "close");
    text += "\r\n";
    head_text_ = std::move(text);
    if (head || response.status == 204 || response.status == 304) bodyLength_ = 0;
    if (streaming) {
      stream_ = true;
      bodyLength_ = 0;
      watchPeer();
    }
    written_ = 0;
    writeMore();
  }

  // Writes what is left of the head and the body, a piece at a time, each within stallTime.
  void writeMore() {
    const size_t total = head_text_.size() + bodyLength_;
    if (written_ >= total) return written();
    std::vector<asio::const_buffer> pieces;
    size_t room = kWritePiece;
    if (written_ < head_text_.size()) {
      const size_t n = std::min(room, head_text_.size() - written_);
      pieces.push_back(asio::buffer(head_text_.data() + written_, n));
      room -= n;
    }
    const size_t bodyDone = written_ > head_text_.size() ? written_ - head_text_.size() : 0;
    if (room > 0 && bodyDone < bodyLength_)
      pieces.push_back(asio::buffer(response_->body.data() + bodyFirst_ + bodyDone,
                                    std::min(room, bodyLength_ - bodyDone)));
    armDeadline(engine_.limits_.stallTime);
    socket_.async_write_some(pieces, [self = shared_from_this()](ErrorCode ec, size_t n) {
      if (self->closed_) return;
      if (ec) return self->close();
      self->written_ += n;
      self->writeMore();
    });
  }

  void written() {
    if (stream_) return streamMore();
    // What a large request or answer used (the route's and the server's buffers for it) goes
    // back to the system, rather than staying with the allocator for good.
    const bool large = large_ || response_->body.size() >= kLargeBuffer;
    large_ = false;
    request_.reset();
    response_.reset();
    head_text_.clear();
    head_text_.shrink_to_fit();
    if (large) malloc_trim(0);
    if (!keepAlive_) return bodyLeft_ ? linger() : close();
    nextRequest();
  }

  // Closes a connection whose request's body was answered without being read, once the peer
  // has had a moment to read the answer: what it still sends is read and dropped, for at most
  // kLinger, since a close with bytes unread would reset the connection and lose the answer.
  void linger() {
    ErrorCode ignored;
    socket_.shutdown(tcp::socket::shutdown_send, ignored);
    if (lingerUntil_ == Clock::time_point()) lingerUntil_ = Clock::now() + kLinger;
    armDeadline(lingerUntil_ - Clock::now());
    auto scratch = std::make_shared<std::array<char, 4096>>();
    socket_.async_read_some(asio::buffer(*scratch),
                            [self = shared_from_this(), scratch](ErrorCode ec, size_t) {
                              if (self->closed_) return;
                              if (ec) return self->close();
                              self->linger();
                            });
  }

  // ---- an answer that goes on ------------------------------------------------------------------

  // A stream's peer sends nothing more; a read that ends says it has gone, and the stream ends
  // then, giving back its live page, rather than at a write long after (a quiet stream writes
  // only now and then).
  void watchPeer() {
    auto scratch = std::make_shared<std::array<char, 512>>();
    socket_.async_read_some(asio::buffer(*scratch),
                            [self = shared_from_this(), scratch](ErrorCode ec, size_t) {
                              if (self->closed_) return;
                              if (ec) return self->close();
                              self->watchPeer();
                            });
  }

  // Asks the stream for more on a worker, and sends it as a chunk; ends it when it ends.
  void streamMore() {
    deadline_.cancel();
    if (engine_.stopping_) return finishStream();
    asio::post(engine_.workers_, [self = shared_from_this()] {
      auto part = std::make_shared<std::string>();
      const bool more = self->response_->next(*part);
      asio::post(self->engine_.io_, [self, part, more] {
        if (self->closed_) return;
        if (!more) return self->finishStream();
        if (part->empty()) {
          self->pause_.expires_after(kStreamPause);
          self->pause_.async_wait([self](ErrorCode ec) {
            if (!ec && !self->closed_) self->streamMore();
          });
          return;
        }
        char size[20];
        std::snprintf(size, sizeof size, "%zx\r\n", part->size());
        self->chunk_ = size + *part + "\r\n";
        self->writeChunk();
      });
    });
  }

  void writeChunk() {
    armDeadline(engine_.limits_.stallTime);
    asio::async_write(socket_, asio::buffer(chunk_),
                      [self = shared_from_this()](ErrorCode ec, size_t) {
                        if (self->closed_) return;
                        if (ec) return self->close();
                        if (self->finishing_) return self->close();
                        self->streamMore();
                      });
  }

  void finishStream() {
    endStream();
    finishing_ = true;
    chunk_ = "0\r\n\r\n";
    writeChunk();
  }

  // Tells the stream's owner that it has ended, once.
  void endStream() {
    if (!stream_ || streamEnded_) return;
    streamEnded_ = true;
    if (response_ && response_->done) {
      // On a worker, as the stream's own calls are.
      asio::post(engine_.workers_, [response = response_] { response->done(); });
    }
  }

  Engine& engine_;
  tcp::socket socket_;
  asio::steady_timer deadline_;
  asio::steady_timer pause_;
  const std::string address_;
  const int port_;
  beast::flat_buffer buffer_;
  std::optional<HeadParser> head_;
  std::optional<BodyParser> body_;
  std::shared_ptr<Request> request_;
  std::shared_ptr<Response> response_;
  const Route* route_ = nullptr;
  std::string head_text_;
  std::string chunk_;
  size_t bodyFirst_ = 0;
  size_t bodyLength_ = 0;
  size_t written_ = 0;
  Clock::time_point bodyDeadline_;
  Clock::time_point lingerUntil_;
  int served_ = 0;
  bool keepAlive_ = true;
  bool large_ = false;
  bool bodyLeft_ = false;
  bool readingBody_ = false;
  bool closed_ = false;
  bool stream_ = false;
  bool streamEnded_ = false;
  bool finishing_ = false;
};

void HttpServer::Engine::admitConnection(tcp::socket socket) {
  ErrorCode ec;
  const tcp::endpoint peer = socket.remote_endpoint(ec);
  if (ec) return;
  asio::ip::address address = peer.address();
  if (address.is_v6() && address.to_v6().is_v4_mapped())
    address = asio::ip::make_address_v4(asio::ip::v4_mapped, address.to_v6());
  const std::string name = address.to_string();
  if (stopping_ || static_cast<int>(open_.size()) >= maxConnections_ ||
      perAddress_[name] >= limits_.maxPerAddress) {
    if (perAddress_[name] == 0) perAddress_.erase(name);
    socket.non_blocking(true, ec);
    socket.send(asio::buffer(kBusy, sizeof kBusy - 1), 0, ec);
    socket.shutdown(tcp::socket::shutdown_both, ec);
    return;
  }
  ++perAddress_[name];
  auto connection = std::make_shared<Connection>(*this, std::move(socket), name, peer.port());
  open_.insert(connection);
  connection->start();
}

void HttpServer::Engine::stop() {
  if (!thread_.joinable()) return;
  std::promise<void> closed;
  asio::post(io_, [this, &closed] {
    ErrorCode ignored;
    acceptor_.close(ignored);
    stopping_ = true;
    // Closing takes each from the set.
    while (!open_.empty()) (*open_.begin())->close();
    closed.set_value();
  });
  closed.get_future().wait();
  // The routes still running end, and their answers find their connections closed.
  workers_.join();
  asio::post(io_, [this] { io_.stop(); });
  thread_.join();
}

HttpServer::HttpServer(HttpLimits limits, const Router& router, Admit admit, Headers defaults,
                       std::function<void(Response&)> failed)
    : engine_(std::make_unique<Engine>(limits, router, std::move(admit), std::move(defaults),
                                       std::move(failed))) {}

HttpServer::~HttpServer() { stop(); }

bool HttpServer::bind(const std::string& host, int port, std::string& error) {
  return engine_->bind(host, port, error);
}

int HttpServer::port() const { return engine_->port(); }

void HttpServer::serve() { engine_->serve(); }

void HttpServer::stop() { engine_->stop(); }

}  // namespace oxbel::web
