// The channel table: the checks shared by the file requests, the growth of a channel's
// in-memory file, the transfer buffer, and writing channels back to the host.
#include <algorithm>
#include <cstring>
#include <new>
#include <vector>

#include "common/Protocol.h"
#include "files/FileRequests.h"
#include "server/Server.h"

namespace oxbel {

namespace {
// The buffer of the largest file: whole blocks holding kMaxFileSize bytes.
constexpr size_t kMaxChannelBuffer =
    (static_cast<size_t>(kMaxFileSize) + kChannelBlock - 1) / kChannelBlock * kChannelBlock;
}  // namespace

namespace files {

namespace {
void reportHostFailure(Server& server, const std::string& what, const std::string& path,
                       HostResult result) {
  std::string text = "Cannot " + what + " '" + path + "'";
  if (!result) text += ": " + result.reason();
  server.reportProblem(1, text);
}
}  // namespace

bool failHostOperation(Server& server, const std::string& what, const std::string& path,
                       HostResult result) {
  reportHostFailure(server, what, path, result);
  return server.failHost(result, what == "delete" ? HostStep::kChange : HostStep::kRead);
}

bool failIfMetadataUnwritten(Server& server, const std::string& path, HostResult written) {
  if (written) return false;
  reportHostFailure(server, "write the metadata of", path, written);
  // A sidecar name too long for the host means the host cannot hold a file of this name.
  return server.failHost(written);
}

}  // namespace files

void Server::writeBackChannels(int handle, bool close) {
  Channel* channel = nullptr;
  if (handle != 0 && findChannelOrFail(handle, channel)) return;
  int first = handle != 0 ? handle : session_.firstChannel;
  int last = handle != 0 ? handle : session_.lastChannel;
  HostResult allWritten;  // the first write-back that failed, or success
  for (int number = first; number <= last; ++number) {
    Channel& visited = session_.channels[number];
    if (!visited.isOpen) continue;
    if (HostResult written = writeBack(visited); !written) {
      if (allWritten) allWritten = written;
      continue;
    }
    if (close) visited = Channel();
  }
  if (!allWritten)
    failHost(allWritten);
  else
    sendEmptyReply();
}

bool Server::findChannelOrFail(int handle, Channel*& channel) {
  // The range test comes first, so that any handle value is safe to look up.
  if (handle < session_.firstChannel || handle > session_.lastChannel ||
      !session_.channels[handle].isOpen)
    return fail(kChannel);
  channel = &session_.channels[handle];
  return false;
}

bool Server::failIfReadOnly(int mode) {
  if (mode == osfind::kOutput || mode == osfind::kUpdate) return false;
  return fail(kReadOnly);
}

bool Server::failIfLocked(uint32_t attributes) {
  if (!isLocked(attributes)) return false;
  return fail(kLocked);
}

bool Server::failIfOpen(bool open) {
  if (!open) return false;
  return fail(kOpen);
}

bool Server::failIfTooBig(uint32_t length) {
  if (length <= kMaxFileSize) return false;
  return fail(kTooBig);
}

bool Server::setExtentOrFail(Channel& channel, uint32_t extent) {
  // Writing the current extent changes nothing, so it is allowed whatever the mode or lock.
  if (extent == channel.ext) return false;
  if (failIfReadOnly(channel.mode) || failIfLocked(static_cast<uint32_t>(channel.attributes)) ||
      failIfTooBig(extent))
    return true;
  // The size check above keeps the block count far from overflow.
  int32_t needed = static_cast<int32_t>((extent + kChannelBlock - 1) / kChannelBlock);
  if (needed > channel.blocks) {
    size_t size = static_cast<size_t>(needed) * kChannelBlock;
    try {
      // Room doubles, so that a file written byte by byte is not copied every block, but
      // never beyond the largest file.
      if (size > channel.buffer.capacity())
        channel.buffer.reserve(
            std::min(std::max(2 * channel.buffer.capacity(), size), kMaxChannelBuffer));
      channel.buffer.resize(size);
    } catch (const std::bad_alloc&) {
      return fail(kCantExtend);
    }
    channel.blocks = needed;
  }
  // The bytes beyond the old extent may hold what an earlier, longer extent left there.
  if (extent > channel.ext)
    std::memset(channel.buffer.data() + channel.ext, 0, extent - channel.ext);
  channel.dirty = true;
  channel.ext = extent;
  return false;
}

bool Server::setPointerOrFail(Channel& channel, uint32_t pointer) {
  if (pointer > channel.ext && setExtentOrFail(channel, pointer)) {
    channel.ptr = channel.ext;
    return true;
  }
  channel.ptr = pointer;
  channel.eofRead = false;
  return false;
}

uint8_t* Server::ensureTransfer(uint32_t n) {
  if (transferBuffer_ && transferBufferSize_ >= n) return transferBuffer_.get();
  // The old contents are not needed: release first, so that the two never coexist.
  transferBuffer_.reset();
  transferBufferSize_ = 0;
  transferBuffer_ = std::make_unique_for_overwrite<uint8_t[]>(n);
  transferBufferSize_ = n;
  return transferBuffer_.get();
}

void Server::shrinkTransfer() {
  if (transferBufferSize_ <= kTransferBufferSize) return;
  transferBuffer_.reset();
  transferBufferSize_ = 0;
  transferBuffer_ = std::make_unique_for_overwrite<uint8_t[]>(kTransferBufferSize);
  transferBufferSize_ = kTransferBufferSize;
}

HostResult Server::writeBack(Channel& channel) {
  if (!channel.dirty) return {};
  HostResult written = writeFile(*channel.volume, channel.file, channel.buffer.data(), channel.ext);
  // A failed write leaves the channel dirty, so that a later flush or close can try again.
  if (written) channel.dirty = false;
  return written;
}

void Server::writeBackAllChannels() {
  for (Channel& channel : session_.channels)
    if (channel.isOpen) (void)writeBack(channel);
}

}  // namespace oxbel
