#include <memory>
#include <string>

#include "web/Parameters.h"
#include "web/WebConsoleImpl.h"

namespace oxbel::web {

using Json = WebConsole::Impl::Json;

void WebConsole::Impl::streamEvents(const Request& request, Response& response) {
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
            events += "event: request\ndata: " + jsonText(servedJson(*formatter, served)) + "\n\n";
          position->request = last;
        }
        if (events.empty() && now - position->sent >= std::chrono::seconds(15))
          events = ": still here\n\n";
        if (!events.empty()) position->sent = now;
        return true;
      },
      [this] { streams_.fetch_sub(1); });
}

}  // namespace oxbel::web
