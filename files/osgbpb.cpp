// OSGBPB: block transfers through a channel, and the title, directory, library and file names
// of the current drive.
#include <algorithm>
#include <cstring>

#include "common/Protocol.h"
#include "files/FileRequests.h"
#include "server/Server.h"

namespace oxbel {

namespace {

// The OSGBPB control block, 13 bytes, is received at byte 3 of the server's control block, so
// that the handle is byte 3 and its three words (address, count, pointer or name index) are
// words 1 to 3.
constexpr uint32_t kControlOffset = 3;

void receiveControlBlock(Server& server) { server.receiveControlBlock(kControlOffset); }

// The result block (three words: address after the transfer, amount not transferred, pointer or
// next name index), then the client's carry flag: 1 when something was not transferred.
void sendResult(Server& server, uint32_t address, uint32_t shortfall, uint32_t next) {
  uint8_t block[12];
  putWord(block, address);
  putWord(block + 4, shortfall);
  putWord(block + 8, next);
  server.sendDataReply(block, 12);
  server.sendByteReply(shortfall != 0 ? 1 : 0);
}

// A transfer of count bytes at pointer must fit the largest file.
bool failIfTransferTooBig(Server& server, uint32_t pointer, uint32_t count) {
  if (static_cast<uint64_t>(pointer) + count <= kMaxFileSize) return false;
  return server.fail(kTooBig);
}

void writeBlock(Server& server, int a) {
  receiveControlBlock(server);
  int handle = server.controlByte(kControlOffset);
  server.noteRequestChannel(handle);
  uint32_t address = server.controlWord(1), count = server.controlWord(2);
  uint32_t pointer = server.controlWord(3);
  // The data frame is read only once the channel is known to be good.
  Channel* channel;
  if (server.findChannelOrFail(handle, channel)) return;
  uint8_t* data = nullptr;
  if (count <= kMaxFileSize) {
    data = server.ensureTransfer(count);
    int received = server.receiveFrame(data, count);
    if (static_cast<uint32_t>(received) < count)
      std::memset(data + received, 0, count - static_cast<uint32_t>(received));
  } else {
    // Received to keep the link in step, but not kept.
    server.skipFrame();
  }
  if (failIfTransferTooBig(server, a == osgbpb::kWriteAt ? pointer : channel->ptr, count)) return;
  if (a == osgbpb::kWriteAt && server.setPointerOrFail(*channel, pointer)) return;
  if (server.failIfReadOnly(channel->mode) ||
      server.failIfLocked(static_cast<uint32_t>(channel->attributes)))
    return;
  channel->ptr += count;
  if (channel->ptr > channel->ext && server.setExtentOrFail(*channel, channel->ptr)) return;
  if (count > 0) std::memcpy(channel->buffer.data() + channel->ptr - count, data, count);
  channel->dirty = true;
  sendResult(server, address + count, 0, channel->ptr);
}

void readBlock(Server& server, int a) {
  receiveControlBlock(server);
  int handle = server.controlByte(kControlOffset);
  server.noteRequestChannel(handle);
  uint32_t address = server.controlWord(1), count = server.controlWord(2);
  uint32_t pointer = server.controlWord(3);
  Channel* channel;
  if (server.findChannelOrFail(handle, channel) ||
      failIfTransferTooBig(server, a == osgbpb::kReadAt ? pointer : channel->ptr, count))
    return;
  if (a == osgbpb::kReadAt && server.setPointerOrFail(*channel, pointer)) return;
  // Only a byte read sets eofRead; a block read at the end after it is an error.
  if (channel->ptr >= channel->ext && channel->eofRead) {
    server.fail(kEOF);
    return;
  }
  // A pointer beyond the extent reads as the end of the file: no bytes.
  uint32_t available = channel->ptr < channel->ext ? channel->ext - channel->ptr : 0;
  uint32_t n = std::min(count, available);
  const uint8_t none = 0;
  const uint8_t* bytes = n > 0 ? channel->buffer.data() + channel->ptr : &none;
  channel->ptr += n;
  server.sendDataReply(bytes, n);
  sendResult(server, address + n, count - n, channel->ptr);
}

// The reply of OSGBPB 6 and 7: 1, the drive as an ASCII digit, 1, the directory character.
void sendDirectory(Server& server, int drive, const std::string& directory) {
  uint8_t reply[4];
  reply[0] = 1;
  reply[1] = static_cast<uint8_t>('0' + drive);
  reply[2] = 1;
  reply[3] = static_cast<uint8_t>(directory.empty() ? 0 : directory[0]);
  server.sendDataReply(reply, 4);
}

void sendTitle(Server& server) {
  // The length of the name is one byte, so a longer name gives its first 255 bytes.
  const Session& session = server.session();
  size_t length = std::min<size_t>(session.volumeName.size(), 255);
  uint8_t reply[258];
  reply[0] = static_cast<uint8_t>(length);
  // A length-prefixed field, not a C string.
  // NOLINTNEXTLINE(bugprone-not-null-terminated-result)
  std::memcpy(reply + 1, session.volumeName.data(), length);
  reply[1 + length] = server.currentBootOption() & 3;
  reply[2 + length] = static_cast<uint8_t>(session.currentDrive);
  server.sendDataReply(reply, static_cast<uint32_t>(length + 3));
}

void sendNames(Server& server) {
  receiveControlBlock(server);
  uint32_t address = server.controlWord(1), count = server.controlWord(2);
  uint32_t index = server.controlWord(3);
  const std::vector<DirEntry> listing =
      server.listMatching(server.session().currentDrive, server.session().currentDirectory + ".*");
  const auto total = static_cast<uint32_t>(listing.size());
  // An index at or beyond the end sends no names.
  uint32_t n = index < total ? std::min(count, total - index) : 0;
  if (n == 0) {
    server.sendEmptyReply();
    sendResult(server, address, count, index);
    return;
  }
  // Each name without its directory prefix "D.", as a length byte and the characters.
  auto nameOf = [&](uint32_t i) {
    const std::string& acornName = listing[index + i].acornName;
    size_t length = acornName.size() > 2 ? std::min<size_t>(acornName.size() - 2, 255) : 0;
    return std::string_view(acornName).substr(acornName.size() > 2 ? 2 : 0, length);
  };
  // The names go in one data frame: those that would take it past the largest frame are left
  // for the next call, reported as not transferred.
  uint32_t size = 0;
  uint32_t fitting = 0;
  for (; fitting < n; ++fitting) {
    uint32_t entry = 1 + static_cast<uint32_t>(nameOf(fitting).size());
    if (size + entry > kMaxFileSize) break;
    size += entry;
  }
  n = fitting;
  uint8_t* names = server.ensureTransfer(size);
  uint8_t* out = names;
  for (uint32_t i = 0; i < n; ++i) {
    std::string_view name = nameOf(i);
    *out++ = static_cast<uint8_t>(name.size());
    std::memcpy(out, name.data(), name.size());
    out += name.size();
  }
  server.sendDataReply(names, size);
  sendResult(server, address + size, count - n, index + n);
}

}  // namespace

void Server::doOSGBPB(int a) {
  switch (a) {
    case osgbpb::kWriteAt:
    case osgbpb::kWrite:
      writeBlock(*this, a);
      return;
    case osgbpb::kReadAt:
    case osgbpb::kRead:
      readBlock(*this, a);
      return;
    case osgbpb::kReadTitle:
      sendTitle(*this);
      return;
    case osgbpb::kReadDirectory:
      sendDirectory(*this, session_.currentDrive, session_.currentDirectory);
      return;
    case osgbpb::kReadLibrary:
      sendDirectory(*this, session_.libraryDrive, session_.libraryDirectory);
      return;
    case osgbpb::kReadNames:
      sendNames(*this);
      return;
    default:
      return;
  }
}

}  // namespace oxbel
