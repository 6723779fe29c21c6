/*
 * Stands in for a wire by holding both directions in memory: queue() sets the frames, receive()
 * hands them out in order, and send() gathers replies until takeReplies() empties them. Nothing
 * here locks, so callers must not use one link from two threads at once.
 */
#include "web/RequestLink.h"

#include <algorithm>
#include <cstring>

#include "common/Protocol.h"

namespace oxbel::web {

bool LinkReply::isError() const { return type == kReplyError; }

std::string LinkReply::errorText() const {
  // The first byte is the error number, so a text needs at least two bytes; it ends at the first
  // NUL, if there is one.
  if (data.size() < 2) return {};
  std::string text(data.begin() + 1, data.end());
  const size_t end = text.find('\0');
  return end == std::string::npos ? text : text.substr(0, end);
}

void RequestLink::queue(std::vector<std::vector<uint8_t>> frames, std::optional<Body> last) {
  // Frames left over from an abandoned request must not lead the next one.
  frames_.clear();
  for (std::vector<uint8_t>& frame : frames) frames_.emplace_back(std::move(frame));
  if (last) frames_.push_back(std::move(*last));
}

std::vector<LinkReply> RequestLink::takeReplies() {
  std::vector<LinkReply> replies;
  replies.swap(replies_);
  return replies;
}

int RequestLink::receive(uint8_t* buffer, int capacity) {
  if (frames_.empty()) throw LinkAbort("the console's request has no more frames");
  const Body frame = std::move(frames_.front());
  frames_.pop_front();
  frame.read(0, buffer, static_cast<size_t>(std::max(capacity, 0)));
  // The frame's whole size is returned even when it exceeds capacity, and the frame is gone from
  // the queue either way.
  return static_cast<int>(frame.size());
}

void RequestLink::send(const uint8_t* data, uint8_t type, int length) {
  LinkReply reply;
  reply.type = type;
  reply.data.assign(data, data + std::max(length, 0));
  replies_.push_back(std::move(reply));
}

}  // namespace oxbel::web
