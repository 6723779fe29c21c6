// The web console: an HTTP server on threads of its own (web/HttpServer.h) that shows the links
// as their serving loops publish them on a LinkBoard, and the requests they serve as they
// happen.
#pragma once

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "web/LinkBoard.h"

namespace oxbel::web {

class WebVolumes;

struct WebOptions {
  std::string host;   // a name, an address, or an IPv6 address in brackets
  std::string port;   // decimal; 0 picks a free port
  std::string token;  // the secret a browser must give first; empty for none
  // The origins of proxies in front of the console ("https://bbc.example.org"), whose pages are
  // the console's own as well.
  std::vector<std::string> origins;
  // A bounded number of connections, and of them per client address, so that no client can
  // take them all; an idle or slow one costs a socket. The live pages (event streams) have a
  // bound of their own, as have the uploads being received at once.
  int maxConnections = 4096;
  int maxPerAddress = 2048;
  int maxStreams = 8;
  int maxBodies = 4;
  // A request's line and headers must arrive within headerTime of its first byte, its body
  // within bodyTime; no read or write may stall for longer than stallTime, and a connection
  // idle between requests for longer than idleTime is closed.
  std::chrono::seconds headerTime{10};
  std::chrono::seconds bodyTime{120};
  std::chrono::seconds stallTime{5};
  std::chrono::seconds idleTime{5};
  // With a token, a browser's session ends when it has made no request for this long.
  std::chrono::seconds sessionIdle{30 * 60};
};

class WebConsole {
 public:
  // Serves board, and the volumes through volumes when it is given; both must outlive the
  // console.
  WebConsole(WebOptions options, LinkBoard& board, WebVolumes* volumes = nullptr);
  // Stops the console, if it is running.
  ~WebConsole();
  WebConsole(const WebConsole&) = delete;
  WebConsole& operator=(const WebConsole&) = delete;

  // Binds the address and starts serving on threads of the console's own; false, with the
  // reason in error, when the address cannot be had. bind and serve are its two steps, for a
  // program that says the address before it is ready to serve.
  bool start(std::string& error) { return bind(error) && serve(); }
  bool bind(std::string& error);
  bool serve();
  // The address served, as a browser opens it: "http://127.0.0.1:5080/". Never the token.
  std::string address() const;
  // Ends every connection and the threads, within a fraction of a second.
  void stop();

  class Impl;

 private:
  std::unique_ptr<Impl> impl_;
};

}  // namespace oxbel::web
