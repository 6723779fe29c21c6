// The record of one request as the serving loop keeps it for the request log.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>

namespace oxbel {

// What a request has done so far, as the serving loop records it: numbers and raw bytes only.
// The log turns it into text, on the writer thread when the log is a file. items keeps its
// room from one request to the next, so recording allocates nothing once a link is busy.
struct RequestRecord {
  // The fixed part, copied as it is into the log's queue.
  struct Header {
    int64_t started = 0;    // system clock, nanoseconds since the epoch
    int64_t taken = 0;      // nanoseconds
    uint32_t bytesIn = 0;   // data bytes of the request's frames
    uint32_t bytesOut = 0;  // data bytes of the replies
    uint32_t items = 0;     // bytes of items that follow the header in the queue
    uint8_t code = 0;       // the first frame's request code and function byte
    uint8_t function = 0;   // (0 when the frame had no second byte)
    uint8_t named = kUnnamed;
  };
  // Header::named: whether a request is known, and so whether there is anything to log.
  static constexpr uint8_t kUnnamed = 0;  // no request has arrived
  static constexpr uint8_t kByFrame = 1;  // named by code and function
  static constexpr uint8_t kGeneric = 2;  // "request": abandoned before its first frame
  static constexpr uint8_t kByText = 3;   // a change no request makes, named by its first text
  // The reply kinds, in the order of their names in the log.
  enum ReplyKind : uint8_t { kEmpty, kByte, kData, kError, kText };

  // The system clock as Header::started counts it.
  static int64_t now() {
    using namespace std::chrono;
    return duration_cast<nanoseconds>(system_clock::now().time_since_epoch()).count();
  }
  // Begins a request that started at started (as Header::started).
  void begin(int64_t started) {
    header.started = started;
    header.named = kUnnamed;
    items.clear();
  }
  void nameByFrame(const uint8_t* frame, int length) {
    header.code = frame[0];
    header.function = length > 1 ? frame[1] : 0;
    header.named = kByFrame;
  }
  // Names a change that no request of the protocol makes (the web console's title of a drive,
  // say): the name is logged in the place of a request's name.
  void nameByText(std::string_view name) {
    header.named = kByText;
    addText(kObjectItem, name);
  }
  // What the request names, in order: a channel or a text (file specification, argument).
  void noteChannel(int channel) {
    items += static_cast<char>(kChannelItem);
    items += static_cast<char>(channel);
  }
  void noteObject(std::string_view text) { addText(kObjectItem, text); }
  // A reply; value is the byte of a byte reply and the number of an error reply.
  void noteReply(ReplyKind kind, uint8_t value = 0) {
    items += static_cast<char>(kReplyItem);
    items += static_cast<char>(kind);
    items += static_cast<char>(value);
  }
  // The text of the error reply just noted.
  void noteErrorText(std::string_view text) { addText(kErrorTextItem, text); }
  // The request was abandoned for reason, or stopped by a key or signal: this replaces the
  // replies noted so far as its outcome.
  void noteAbandoned(std::string_view reason) { addText(kAbandonedItem, reason); }
  void noteStopped() { items += static_cast<char>(kStoppedItem); }

  // The items: a tag byte each, then a byte (channel), kind and value bytes (reply), or a
  // 16-bit length in host order and that many bytes (texts).
  enum Item : uint8_t {
    kChannelItem,
    kObjectItem,
    kReplyItem,
    kErrorTextItem,
    kAbandonedItem,
    kStoppedItem,
  };
  // The most bytes of items one request keeps. A request names at most a few file
  // specifications and replies a few times, so this is never reached; texts beyond it are cut,
  // shown ending in "...".
  static constexpr size_t kMaxItems = 16384;

  Header header;
  std::string items;

 private:
  void addText(Item item, std::string_view text);
};

}  // namespace oxbel
