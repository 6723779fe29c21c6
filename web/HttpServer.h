// An HTTP/1.1 server for hostile clients: one thread waits on every connection at once (Asio's
// epoll loop, with Boost.Beast's parser), so an idle or slow connection costs a socket and a
// couple of kilobytes, never a thread. Only a request read whole goes to one of a few workers,
// which run the routes. Each connection has its time limits, each address and the server their
// bounds, and only a few request bodies are read at once, each once, straight into the memory
// or the temporary file (web/Body.h) that the route is given.
#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <string>

#include "web/Http.h"

namespace oxbel::web {

struct HttpLimits {
  // Connections open at once, and of them from one address; beyond either a new one is
  // answered 503 and closed.
  int maxConnections = 4096;
  int maxPerAddress = 2048;
  // Request bodies being read at once; a request beyond it is answered 503 before its body.
  int maxBodies = 4;
  size_t maxHead = 16 * 1024;
  size_t maxBody = 16 * 1024 * 1024;
  // A request's line and headers must arrive within headerTime of its first byte, its body
  // within bodyTime of its head; no read or write of a body or an answer may stall for longer
  // than stallTime, and a connection idle between requests for longer than idleTime is closed.
  std::chrono::seconds headerTime{10};
  std::chrono::seconds bodyTime{120};
  std::chrono::seconds stallTime{5};
  std::chrono::seconds idleTime{5};
  // Requests one connection may carry before it is closed, so that connections turn over.
  int requestsPerConnection = 100;
  // The threads that run the routes.
  int workers = 4;
};

class HttpServer {
 public:
  // Called on the engine's thread with each request's head, before its body is read: false
  // when the request is answered by response as it stands, without its route (nor its body).
  // It may note in the request what the route is to know of it.
  using Admit = std::function<bool(Request&, Response&)>;

  // Serves the routes of router, which must outlive the server. Every answer carries the
  // headers of defaults that it does not set itself; failed writes the answer of a route that
  // threw.
  HttpServer(HttpLimits limits, const Router& router, Admit admit, Headers defaults,
             std::function<void(Response&)> failed);
  ~HttpServer();
  HttpServer(const HttpServer&) = delete;
  HttpServer& operator=(const HttpServer&) = delete;

  // Listens on host (a name or address; an IPv6 address without brackets) and port (0 for any
  // free one); false with the reason in error.
  bool bind(const std::string& host, int port, std::string& error);
  int port() const;
  // Starts the engine's thread and the workers.
  void serve();
  // Closes every connection and ends the threads; a route still running is waited for.
  void stop();

  class Engine;

 private:
  std::unique_ptr<Engine> engine_;
};

}  // namespace oxbel::web
