// OSFIND (open and close), OSBGET, OSBPUT and OSARGS: the requests that work on one channel.
#include <cerrno>
#include <cstring>
#include <new>

#include "files/FileRequests.h"
#include "server/Server.h"

namespace oxbel {

namespace {

// The value 0xFE with the client's carry flag set: the end of the file has been met.
const uint8_t kEndMark[2] = {0xFE, 0x01};

// Writes back every dirty channel of handle (0: all channels), closing each one written when
// close is set. A channel whose write-back fails stays open and dirty; the first failure is the
// reply, after the other channels have been dealt with.
void writeBackChannels(Server& server, int handle, bool close) {
  Channel* channel = nullptr;
  if (handle != 0 && server.findChannel(handle, channel)) return;
  int first = handle != 0 ? handle : server.firstChannel;
  int last = handle != 0 ? handle : server.lastChannel;
  int failure = 0;
  for (int number = first; number <= last; ++number) {
    Channel& visited = server.channels[number];
    if (!visited.isOpen) continue;
    if (int error = server.writeBack(visited); error != 0) {
      if (failure == 0) failure = error;
      continue;
    }
    if (close) visited = Channel();
  }
  if (failure != 0)
    server.failWrite(failure);
  else
    server.sendEmptyReply();
}

}  // namespace

void Server::doOSFIND(int a, int handle) {
  if ((a & 0xC0) == 0) {
    writeBackChannels(*this, handle, true);
    return;
  }
  int mode = (a >> 6) & 3;  // 1 input, 2 output, 3 update
  std::string spec, hostPath;
  receiveFileSpec(spec, hostPath);
  if (failIfBadName(hostPath) || (mode == 2 && failIfNoRoomForMetadata(hostPath))) return;
  std::string name = currentVolumeName + ":" + spec;

  FileInfo info;
  bool exists = getFileInfo(hostPath, info);
  if (!exists) info = FileInfo();
  if (!exists && mode != 2) {
    sendByteReply(0);
    return;
  }
  if (exists && mode == 2 && checkNotLocked(info.attributes)) return;
  // Any number of channels may read a file, but a writer must have it alone.
  int openMode = openModeOf(hostPath);
  if (checkNotOpen(openMode != 0 && (mode != 1 || openMode != 1))) return;
  int number = firstChannel;
  while (number <= lastChannel && channels[number].isOpen) ++number;
  if (number > lastChannel) {
    sendErrorReply(192, "Too many open");
    return;
  }

  Channel opened;
  opened.name = name;
  opened.hostPath = hostPath;
  opened.attributes = static_cast<int32_t>(info.attributes);
  opened.mode = mode;
  if (mode != 2) {
    // A channel holds its whole file, and no file may exceed what one frame can carry.
    if (checkSize(info.length)) return;
    int32_t blocks = static_cast<int32_t>((info.length + kChannelBlock - 1) / kChannelBlock);
    try {
      opened.buffer.resize(static_cast<size_t>(blocks) * kChannelBlock);
    } catch (const std::bad_alloc&) {
      sendErrorReply(191, "Can't buffer");
      return;
    }
    opened.blocks = blocks;
    opened.ext = info.length;
    // A file that cannot be read whole is refused: a channel of made-up bytes would be written
    // back over the real file by the first flush.
    if (info.length > 0) {
      errno = 0;
      if (readHostFile(hostPath, opened.buffer.data(), info.length) != info.length) {
        files::failHostOperation(*this, "read", hostPath, errno);
        return;
      }
    }
  } else {
    // Output starts from an empty host file at once; the metadata stays as it was.
    if (int error = writeHostFile(hostPath, nullptr, 0); error != 0) {
      failWrite(error);
      return;
    }
  }
  opened.isOpen = true;
  channels[number] = std::move(opened);
  sendByteReply(static_cast<uint8_t>(number));
}

void Server::doOSBGET(int handle) {
  Channel* channel;
  if (findChannel(handle, channel)) return;
  if (channel->ptr < channel->ext) {
    sendByteReply(channel->buffer[channel->ptr++]);
    return;
  }
  // The end is announced once with the end mark; reading on is an error until the pointer
  // is set again.
  if (channel->eofRead) {
    sendErrorReply(223, "EOF");
    return;
  }
  channel->eofRead = true;
  sendDataReply(kEndMark, sizeof kEndMark);
}

void Server::doOSBPUT(int handle, int value) {
  Channel* channel;
  if (findChannel(handle, channel) || checkWritable(channel->mode) ||
      checkNotLocked(static_cast<uint32_t>(channel->attributes)))
    return;
  channel->ptr += 1;
  if (channel->ptr > channel->ext && setExtent(*channel, channel->ptr)) return;
  channel->buffer[channel->ptr - 1] = static_cast<uint8_t>(value);
  channel->dirty = true;
  sendEmptyReply();
}

void Server::doOSARGS(int a, int handle) {
  Channel* channel;
  switch (a) {
    case 0:
    case 2:
      if (findChannel(handle, channel)) return;
      files::putWord(blockBuffer.get(), a == 0 ? channel->ptr : channel->ext);
      sendDataReply(blockBuffer.get(), 4);
      return;
    case 1:
    case 3: {
      // The value frame is read only once the channel is known to be good.
      if (findChannel(handle, channel)) return;
      std::memset(blockBuffer.get(), 0, 4);
      receiveFrame(blockBuffer.get(), blockBufferSize);
      uint32_t value = controlWord(0);
      if (a == 1 ? setPointer(*channel, value) : setExtent(*channel, value)) return;
      sendEmptyReply();
      return;
    }
    case 255:
      writeBackChannels(*this, handle, false);
      return;
    default:
      return;
  }
}

}  // namespace oxbel
