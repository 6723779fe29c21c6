// The web console's own link: the requests it makes of its server, frame by frame, and the
// replies that server sends back, held in memory. The console changes the volumes by serving
// the same requests a BBC sends, so that they take the same paths, checks, holds and register
// of open files, and appear in the request log as the console's.
#pragma once

#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <vector>

#include "link/Link.h"
#include "web/Body.h"

namespace oxbel::web {

struct LinkReply {
  uint8_t type = 0;  // as on the link: kReplyLongData, kReplyText, kReplyError, or short data
  std::vector<uint8_t> data;
  bool isError() const;
  // An error reply's number and text.
  int errorNumber() const { return data.empty() ? 0 : data[0]; }
  std::string errorText() const;
};

class RequestLink final : public Link {
 public:
  // Frames for the next request, its first frame first; a body (an upload) may follow them as
  // its last frame.
  void queue(std::vector<std::vector<uint8_t>> frames, std::optional<Body> last = std::nullopt);
  // The replies sent since the last call.
  std::vector<LinkReply> takeReplies();

  void reset() override {}
  bool pending() override { return !frames_.empty(); }
  // A request that asks for more frames than were queued is abandoned, as when a BBC stops.
  int receive(uint8_t* buffer, int capacity) override;
  void send(const uint8_t* data, uint8_t type, int length) override;
  std::string description() const override { return "web"; }

 private:
  std::deque<Body> frames_;
  std::vector<LinkReply> replies_;
};

}  // namespace oxbel::web
