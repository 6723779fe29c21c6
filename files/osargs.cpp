// OSARGS: reads and sets the pointer and extent of an open channel, and writes channels back.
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
      uint8_t word[4];
      putWord(word, a == osargs::kReadPointer ? channel->ptr : channel->ext);
      sendDataReply(word, 4);
      return;
    case osargs::kWritePointer:
    case osargs::kWriteExtent: {
      // The value frame is read only once the channel is known to be good.
      if (findChannelOrFail(handle, channel)) return;
      receiveControlBlock();
      uint32_t value = controlWord(0);
      if (a == osargs::kWritePointer ? setPointerOrFail(*channel, value)
                                     : setExtentOrFail(*channel, value))
        return;
      sendEmptyReply();
      return;
    }
    case osargs::kFlush:
      writeBackChannels(handle, false);
      return;
    default:
      return;
  }
}

}  // namespace oxbel
