// The reply operations through which every handler answers.
#include <algorithm>
#include <cstring>
#include <string_view>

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
  requestRecord.header.bytesIn += static_cast<uint32_t>(length);
  return length;
}

namespace {
// Adds one reply to the record of a logged request: its kind, and value for a byte or error.
void noteReply(Server& server, RequestRecord::ReplyKind kind, uint32_t n, uint8_t value = 0) {
  server.requestRecord.header.bytesOut += n;
  server.requestRecord.noteReply(kind, value);
}
}  // namespace

void Server::sendEmptyReply() {
  link_.send(blockBuffer.get(), kReplyEmpty, 0);
  if (logging) noteReply(*this, RequestRecord::kEmpty, 0);
}

void Server::sendByteReply(uint8_t value) {
  blockBuffer[0] = value;
  link_.send(blockBuffer.get(), kReplyByte, 1);
  if (logging) noteReply(*this, RequestRecord::kByte, 1, value);
}

void Server::sendDataReply(const uint8_t* data, uint32_t n) {
  if (logging) noteReply(*this, RequestRecord::kData, n);
  if (n <= kMaxShortData)
    link_.send(data, static_cast<uint8_t>(kReplyShortData + n), static_cast<int32_t>(n));
  else
    link_.send(data, kReplyLongData, static_cast<int32_t>(n));
}

void Server::sendErrorReply(uint8_t number, const char* text) {
  size_t length = std::min(std::strlen(text), kMaxErrorText);
  blockBuffer[0] = number;
  std::memcpy(blockBuffer.get() + 1, text, length);
  blockBuffer[1 + length] = 0;
  link_.send(blockBuffer.get(), kReplyError, static_cast<int32_t>(length + 2));
  if (logging) {
    noteReply(*this, RequestRecord::kError, static_cast<uint32_t>(length + 2), number);
    requestRecord.noteErrorText(std::string_view(text, length));
  }
}

void Server::sendTextReply() {
  // Handlers whose output can grow without bound cut it themselves at a whole line or entry;
  // this is the last guard, at the last whole line that fits.
  if (outputText.size() > kMaxText) {
    size_t cut = outputText.rfind("\r\n", kMaxText - 2);
    cut = cut == std::string::npos ? kMaxText : cut + 2;
    reportProblem(1, "Command output of " + std::to_string(outputText.size()) + " bytes cut to " +
                         std::to_string(cut) + " bytes to fit a text reply");
    outputText.resize(cut);
  }
  link_.send(reinterpret_cast<const uint8_t*>(outputText.data()), kReplyText,
             static_cast<int32_t>(outputText.size()));
  if (logging) noteReply(*this, RequestRecord::kText, static_cast<uint32_t>(outputText.size()));
}

}  // namespace oxbel
