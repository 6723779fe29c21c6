// The frame readers through which every handler receives a request's frames, and the reply
// operations through which it answers.
#include <algorithm>
#include <cstring>
#include <string_view>

#include "common/ByteOrder.h"
#include "common/Protocol.h"
#include "link/Link.h"
#include "server/RequestLog.h"
#include "server/Server.h"

namespace oxbel {

namespace {
// An error reply's one-byte length holds the text length + 2.
constexpr size_t kMaxErrorText = 253;
// A text reply's two-byte length.
constexpr size_t kMaxText = 65535;
}  // namespace

bool Server::requestWaiting() { return link_.pending(); }

int Server::receiveFrame(uint8_t* buffer, uint32_t capacity) {
  int length = link_.receive(buffer, static_cast<int32_t>(capacity));
  requestRecord_.header.bytesIn += static_cast<uint32_t>(length);
  return length;
}

namespace {
// The control block's bytes that read as zeros when a frame is shorter.
constexpr uint32_t kClearedControlBytes = 16;
}  // namespace

int Server::receiveControlBlock(uint32_t offset) {
  std::memset(blockBuffer_.get(), 0, kClearedControlBytes);
  return receiveFrame(blockBuffer_.get() + offset, kBlockBufferSize - offset);
}

uint32_t Server::controlWord(int i) const { return getWord(blockBuffer_.get() + 4 * i); }

uint8_t Server::controlByte(int i) const { return blockBuffer_[i]; }

void Server::skipFrame() { receiveFrame(transferBuffer_.get(), 0); }

namespace {
// Adds one reply to the record of a logged request: its kind, and value for a byte or error.
void noteReply(RequestRecord& record, RequestRecord::ReplyKind kind, uint32_t n,
               uint8_t value = 0) {
  record.header.bytesOut += n;
  record.noteReply(kind, value);
}
}  // namespace

void Server::sendEmptyReply() {
  link_.send(blockBuffer_.get(), kReplyEmpty, 0);
  if (logging_) noteReply(requestRecord_, RequestRecord::kEmpty, 0);
}

void Server::sendByteReply(uint8_t value) {
  blockBuffer_[0] = value;
  link_.send(blockBuffer_.get(), kReplyByte, 1);
  if (logging_) noteReply(requestRecord_, RequestRecord::kByte, 1, value);
}

void Server::sendDataReply(const uint8_t* data, uint32_t n) {
  if (logging_) noteReply(requestRecord_, RequestRecord::kData, n);
  if (n <= kMaxShortData)
    link_.send(data, static_cast<uint8_t>(kReplyShortData + n), static_cast<int32_t>(n));
  else
    link_.send(data, kReplyLongData, static_cast<int32_t>(n));
}

void Server::sendErrorReply(uint8_t number, const char* text) {
  size_t length = std::min(std::strlen(text), kMaxErrorText);
  blockBuffer_[0] = number;
  std::memcpy(blockBuffer_.get() + 1, text, length);
  blockBuffer_[1 + length] = 0;
  link_.send(blockBuffer_.get(), kReplyError, static_cast<int32_t>(length + 2));
  if (logging_) {
    noteReply(requestRecord_, RequestRecord::kError, static_cast<uint32_t>(length + 2), number);
    requestRecord_.noteErrorText(std::string_view(text, length));
  }
}

void Server::sendTextReply() {
  // Handlers whose output can grow without bound cut it themselves at a whole line or entry;
  // this is the last guard, at the last whole line that fits.
  if (outputText_.size() > kMaxText) {
    size_t cut = outputText_.rfind("\r\n", kMaxText - 2);
    cut = cut == std::string::npos ? kMaxText : cut + 2;
    reportProblem(1, "Command output of " + std::to_string(outputText_.size()) + " bytes cut to " +
                         std::to_string(cut) + " bytes to fit a text reply");
    outputText_.resize(cut);
  }
  link_.send(reinterpret_cast<const uint8_t*>(outputText_.data()), kReplyText,
             static_cast<int32_t>(outputText_.size()));
  if (logging_)
    noteReply(requestRecord_, RequestRecord::kText, static_cast<uint32_t>(outputText_.size()));
}

}  // namespace oxbel
