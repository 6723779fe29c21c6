/*
 * Builds the console and takes it through its life: construction registers the routes, begin()
 * binds the port and sets up admission, serveBound() starts the threads, and end() stops them. The
 * public WebConsole methods only forward to Impl. The order matters, because port_ and admission_
 * are filled in by binding and must be there before a request is served.
 */
#include <memory>
#include <utility>

#include "web/WebConsoleImpl.h"

namespace oxbel::web {

using Json = WebConsole::Impl::Json;

// The options are moved into options_, the first member declared, so the later initialisers must
// read options_ and not the parameter. Without a token, sessions get an idle time of zero and
// never expire.
WebConsole::Impl::Impl(WebOptions options, LinkBoard& board, WebVolumes* volumes)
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

bool WebConsole::Impl::begin(std::string& error) {
  // The brackets of an IPv6 address are taken off for binding, "[::1]" becoming "::1";
  // options_.host keeps them for the address and the messages.
  const std::string host = options_.host.size() > 1 && options_.host.front() == '['
                               ? options_.host.substr(1, options_.host.size() - 2)
                               : options_.host;
  std::string why;
  // std::stoi throws on a text that does not start with a number, so the port must have been
  // checked before it gets here.
  if (!server_.bind(host, std::stoi(options_.port), why)) {
    error =
        "web console '" + options_.host + ":" + options_.port + "': cannot listen there: " + why;
    return false;
  }
  // For port 0 this is the port the system picked, which admission and address() need in place of
  // the 0 asked for.
  port_ = server_.port();
  admission_.emplace(options_.host, port_, options_.origins, !options_.token.empty());
  return true;
}

bool WebConsole::Impl::serveBound() {
  // port_ stays 0 until begin() succeeds, so serving without a bound port is refused.
  if (port_ <= 0) return false;
  server_.serve();
  return true;
}

std::string WebConsole::Impl::address() const {
  return "http://" + options_.host + ":" + std::to_string(port_) + "/";
}

void WebConsole::Impl::end() {
  // Raised before stop(), which waits for routes still running; set afterwards, it could not tell
  // them to finish.
  stopping_.store(true);
  server_.stop();
}

// Limits not set here, such as maxHead, requestsPerConnection and workers, keep the defaults of
// HttpLimits.
HttpLimits WebConsole::Impl::limitsOf(const WebOptions& options) {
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

WebConsole::WebConsole(WebOptions options, LinkBoard& board, WebVolumes* volumes)
    : impl_(std::make_unique<Impl>(std::move(options), board, volumes)) {
  uint64_t version = 0;
  // Copied once, in the board's order, so that a link's index on the board is also its index in
  // linkNames_.
  for (const LinkState& state : board.links(version)) impl_->linkNames_.push_back(state.link);
}

WebConsole::~WebConsole() { stop(); }

bool WebConsole::bind(std::string& error) { return impl_->begin(error); }

bool WebConsole::serve() { return impl_->serveBound(); }

std::string WebConsole::address() const { return impl_->address(); }

void WebConsole::stop() { impl_->end(); }

}  // namespace oxbel::web
