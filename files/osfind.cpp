// OSFIND: opens a file on a free channel, and closes channels.
#include <new>
#include <utility>

#include "common/Protocol.h"
#include "files/FileRequests.h"
#include "server/Server.h"

namespace oxbel {

void Server::doOSFIND(int a, int handle) {
  int mode = (a >> osfind::kModeShift) & 3;
  if (mode == osfind::kClose) {
    writeBackChannels(handle, true);
    return;
  }
  std::string spec;
  volumes::VolumeFile file;
  receiveFileSpec(spec, file);
  if (failIfBadName(file) || (mode == osfind::kOutput && failIfNoRoomForMetadata(file))) return;
  std::string name = session_.volumeName + ":" + spec;

  FileInfo info;
  bool exists = session_.volume->info(file, info);
  if (!exists) info = FileInfo();
  if (!exists && mode != osfind::kOutput) {
    sendByteReply(0);
    return;
  }
  if (exists && mode == osfind::kOutput && failIfLocked(info.attributes)) return;
  // Any number of channels, on any machine, may read a file, but a writer must have it alone.
  // The claim is given up again on every way out that opens nothing.
  OpenFileClaim claim = shared().openFiles.claim(file.identity, mode);
  if (failIfOpen(!claim)) return;
  int number = session_.firstChannel;
  while (number <= session_.lastChannel && session_.channels[number].isOpen) ++number;
  if (number > session_.lastChannel) {
    fail(kTooManyOpen);
    return;
  }

  Channel opened;
  opened.name = name;
  opened.volume = session_.volume;
  opened.file = file;
  opened.attributes = static_cast<int32_t>(info.attributes);
  opened.mode = mode;
  if (mode != osfind::kOutput) {
    // A channel holds its whole file, and no file may exceed what one frame can carry.
    if (failIfTooBig(info.length)) return;
    // A file that cannot be read whole is refused: a channel of made-up bytes would be written
    // back over the real file by the first flush. Its attributes and its data are of one save
    // of it, and its extent is the length of the bytes read.
    HostResult read;
    try {
      if (!session_.volume->read(file, info, opened.buffer, read))
        read = HostResult::failure(ENOENT);
      opened.ext = static_cast<uint32_t>(opened.buffer.size());
      opened.blocks = static_cast<int32_t>((opened.ext + kChannelBlock - 1) / kChannelBlock);
      if (read) opened.buffer.resize(static_cast<size_t>(opened.blocks) * kChannelBlock);
    } catch (const std::bad_alloc&) {
      fail(kCantBuffer);
      return;
    }
    if (!read) {
      files::failHostOperation(*this, "read", describe(file), read);
      return;
    }
    opened.attributes = static_cast<int32_t>(info.attributes);
  } else {
    // Output starts from an empty host file at once; the metadata stays as it was.
    if (HostResult written = writeFile(*session_.volume, file, nullptr, 0); !written) {
      failHost(written);
      return;
    }
  }
  opened.isOpen = true;
  opened.claim = std::move(claim);
  session_.channels[number] = std::move(opened);
  sendByteReply(static_cast<uint8_t>(number));
}

}  // namespace oxbel
