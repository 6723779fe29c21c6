// OSBGET: reads one byte from an open channel.
#include "common/Protocol.h"
#include "files/FileRequests.h"
#include "server/Server.h"

namespace oxbel {

namespace {

// The value 0xFE with the client's carry flag set: the end of the file has been met.
const uint8_t kEndMark[2] = {0xFE, 0x01};

}  // namespace

void Server::doOSBGET(int handle) {
  Channel* channel;
  if (findChannelOrFail(handle, channel)) return;
  if (channel->ptr < channel->ext) {
    sendByteReply(channel->buffer[channel->ptr++]);
    return;
  }
  // The end is announced once with the end mark; reading on is an error until the pointer
  // is set again.
  if (channel->eofRead) {
    fail(kEOF);
    return;
  }
  channel->eofRead = true;
  sendDataReply(kEndMark, sizeof kEndMark);
}

}  // namespace oxbel
