// OSARGS: reads and sets the pointer and extent of an open channel, and writes channels back.
#include <cstring>

#include "common/Protocol.h"
#include "files/FileRequests.h"
#include "server/Server.h"

namespace oxbel {

void Server::doOSARGS(int a, int handle) {
  Channel* channel;
  switch (a) {
    case osargs::kReadPointer:
    case osargs::kReadExtent:
      if (findChannelOrFail(handle, channel)) return;
      putWord(blockBuffer.get(), a == osargs::kReadPointer ? channel->ptr : channel->ext);
      sendDataReply(blockBuffer.get(), 4);
      return;
    case osargs::kWritePointer:
    case osargs::kWriteExtent: {
      // The value frame is read only once the channel is known to be good.
      if (findChannelOrFail(handle, channel)) return;
      std::memset(blockBuffer.get(), 0, 4);
      receiveFrame(blockBuffer.get(), blockBufferSize);
      uint32_t value = controlWord(0);
      if (a == osargs::kWritePointer ? setPointerOrFail(*channel, value)
                                     : setExtentOrFail(*channel, value))
        return;
      sendEmptyReply();
      return;
    }
    case osargs::kFlush:
      files::writeBackChannels(*this, handle, false);
      return;
    default:
      return;
  }
}

}  // namespace oxbel
