// The web console's view of HTTP: a request as it arrived whole, the response a route writes,
// and the router that picks a route by method and path. The engine that carries them on the
// sockets (web/HttpServer.h) is the only part that knows how. The members are named as in the
// common C++ HTTP libraries (has_param, set_content, ...), so that route code reads as usual.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "web/Body.h"

namespace oxbel::web {

// Header names compare without regard to case.
struct CaseBlind {
  bool operator()(const std::string& a, const std::string& b) const;
};
using Headers = std::multimap<std::string, std::string, CaseBlind>;
using Params = std::multimap<std::string, std::string>;

struct Request {
  std::string method;  // "GET", "PUT", ...
  std::string target;  // as sent: "/api/file?volume=X&name=Y"
  std::string path;    // the target's path, decoded: "/api/file"
  Params params;       // the query's, and those of a form body, decoded
  Headers headers;
  Body body;  // read once, whole, before the route is called
  std::string remote_addr;
  int remote_port = 0;
  // The caller's session and its CSRF token, as the admission check found them, for the routes.
  std::string session;
  std::string csrf;

  bool has_param(const std::string& name) const { return params.count(name) != 0; }
  // The first value of the parameter; the empty text when there is none.
  std::string get_param_value(const std::string& name) const;
  bool has_header(const std::string& name) const { return headers.count(name) != 0; }
  std::string get_header_value(const std::string& name) const;
};

struct Response {
  int status = 200;
  Headers headers;
  std::string body;
  // An answer that goes on, written as it comes (an event stream): next is called again and
  // again until it returns false, and adds what is to be sent to its text, or nothing for now;
  // done is called once when the stream has ended, however it ended.
  std::function<bool(std::string&)> next;
  std::function<void()> done;

  void set_header(const std::string& name, const std::string& value);
  std::string get_header_value(const std::string& name) const;
  void set_content(std::string content, const std::string& type);
  void set_stream(const std::string& type, std::function<bool(std::string&)> nextPart,
                  std::function<void()> ended);
};

// A route; it may take the request's body for its own.
using Handler = std::function<void(Request&, Response&)>;

// The most bytes a route takes in a request's body, known from its head.
using BodyLimit = std::function<uint64_t(const Request&)>;

struct Route {
  Handler handler;
  BodyLimit most;  // none: the server's own bound
};

class Router {
 public:
  void Get(const std::string& path, Handler handler) { add("GET", path, std::move(handler)); }
  void Post(const std::string& path, Handler handler) { add("POST", path, std::move(handler)); }
  void Put(const std::string& path, Handler handler) { add("PUT", path, std::move(handler)); }
  void Delete(const std::string& path, Handler handler) { add("DELETE", path, std::move(handler)); }
  void add(const std::string& method, const std::string& path, Handler handler);
  // A body larger than most takes for the route is refused (413) before it is read.
  void limitBody(const std::string& method, const std::string& path, BodyLimit most);
  // The route of a request; a HEAD takes its GET's. Null when there is none.
  const Route* find(const std::string& method, const std::string& path) const;

 private:
  std::map<std::pair<std::string, std::string>, Route> routes_;
};

// %XX decoded, and "+" as a space when plus is true (in a query or a form).
std::string decodeUrl(const std::string& text, bool plus);
// The pairs of "a=1&b=2", decoded, added to params.
void parseQuery(const std::string& text, Params& params);
// What a "Range" header asks of a body size bytes long: one part of it (range), none it holds,
// or the whole. A header that is not one range of bytes, or names several, is taken as asking
// for the whole: a response never holds more bytes than the body.
struct ByteRange {
  uint64_t first = 0;
  uint64_t length = 0;
};
enum class RangeAsk { kWhole, kPart, kUnsatisfiable };
RangeAsk parseRange(const std::string& header, uint64_t size, ByteRange& range);

}  // namespace oxbel::web
