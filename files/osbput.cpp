// OSBPUT: writes one byte to a channel open for writing.
#include "common/Protocol.h"
#include "files/FileRequests.h"
#include "server/Server.h"

namespace oxbel {

void Server::doOSBPUT(int handle, int value) {
  Channel* channel;
  if (findChannelOrFail(handle, channel) || failIfReadOnly(channel->mode) ||
      failIfLocked(static_cast<uint32_t>(channel->attributes)))
    return;
  channel->ptr += 1;
  if (channel->ptr > channel->ext && setExtentOrFail(*channel, channel->ptr)) return;
  channel->buffer[channel->ptr - 1] = static_cast<uint8_t>(value);
  channel->dirty = true;
  sendEmptyReply();
}

}  // namespace oxbel
