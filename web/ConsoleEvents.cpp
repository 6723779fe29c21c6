#include <memory>
#include <string>

#include "web/Parameters.h"
#include "web/WebConsoleImpl.h"

namespace oxbel::web {

using Json = WebConsole::Impl::Json;

bool WebConsole::Impl::takeLivePage(Response& response) {
  if (streams_.fetch_add(1) < options_.maxStreams) return true;
  streams_.fetch_sub(1);
  refuse(response, 503, "too many live pages");
  return false;
}

uint64_t WebConsole::Impl::stampOf(const DriveCatalogue& catalogue) {
  // FNV-1a over what a drive's page shows of the drive but its free space, which on a host's
  // file system moves with everything else written there.
  uint64_t stamp = 14695981039346656037u;
  auto add = [&stamp](const void* bytes, size_t length) {
    for (size_t i = 0; i < length; ++i) {
      stamp ^= static_cast<const uint8_t*>(bytes)[i];
      stamp *= 1099511628211u;
    }
  };
  auto addText = [&add](const std::string& text) { add(text.c_str(), text.size() + 1); };
  auto addWord = [&add](uint64_t word) { add(&word, sizeof word); };
  addText(catalogue.title);
  addWord(static_cast<uint64_t>(catalogue.bootOption));
  addWord(static_cast<uint64_t>(catalogue.cycle));
  for (const CatalogueEntry& file : catalogue.files) {
    addText(file.name);
    addWord(file.info.load);
    addWord(file.info.exec);
    addWord(file.info.length);
    addWord(file.info.attributes);
  }
  return stamp;
}

std::string WebConsole::Impl::stampText(uint64_t stamp) {
  return hex8(static_cast<uint32_t>(stamp >> 32)) + hex8(static_cast<uint32_t>(stamp));
}

void WebConsole::Impl::watchDrive(const Request& request, Response& response) {
  const std::string volume = param(request, "volume");
  const int drive = driveOf(request);
  if (volumes_ == nullptr) return refuse(response, 404, "no volumes are served");
  if (!WebVolumes::isVolumeName(volume)) return refuse(response, 400, "not a volume name");
  if (drive < 0) return refuse(response, 400, "drives are 0 to 7");
  if (!takeLivePage(response)) return;
  // What was last sent, and when the drive was last looked at.
  struct Position {
    std::string sent;
    Clock::time_point looked;
    Clock::time_point quiet = Clock::now();
  };
  auto position = std::make_shared<Position>();
  response.set_header("X-Accel-Buffering", "no");
  response.set_stream(
      "text/event-stream",
      [this, volume, drive, position](std::string& events) {
        if (stopping_.load()) return false;
        const Clock::time_point now = Clock::now();
        if (position->sent.empty() || now - position->looked >= kLookAtDrive) {
          position->looked = now;
          DriveCatalogue catalogue;
          Refusal why;
          const Json state = volumes_->catalogue(volume, drive, catalogue, why)
                                 ? Json{{"volume", catalogue.volume},
                                        {"drive", drive},
                                        {"stamp", stampText(stampOf(catalogue))}}
                                 : Json{{"volume", volume}, {"drive", drive}, {"error", why.text}};
          std::string text = jsonText(state);
          if (text != position->sent) {
            events += "event: drive\ndata: " + text + "\n\n";
            position->sent = std::move(text);
          }
        }
        if (events.empty() && now - position->quiet >= std::chrono::seconds(15))
          events = ": still here\n\n";
        if (!events.empty()) position->quiet = now;
        return true;
      },
      [this] { streams_.fetch_sub(1); });
}

void WebConsole::Impl::streamEvents(const Request& request, Response& response) {
  if (request.has_param("volume")) return watchDrive(request, response);
  // Every parameter is read before a live page's slot is taken.
  uint64_t after = board_.lastSequence();
  if (request.has_param("after") && !parseCount(request.get_param_value("after"), after))
    return refuse(response, 400, "after is a request's number");
  if (!takeLivePage(response)) return;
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
