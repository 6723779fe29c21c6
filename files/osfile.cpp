// OSFILE: whole-file save, load, create and delete, and the catalogue information of a file.
#include <cerrno>
#include <cstring>

#include "files/FileRequests.h"
#include "server/Server.h"

namespace oxbel {

namespace {

// The catalogue information of a missing file.
FileInfo missingFile() {
  FileInfo info;
  info.load = kUnknown;
  info.exec = kUnknown;
  return info;
}

// The catalogue block: load, execution address, length and attributes as four little-endian
// words, sent as a short data reply.
void sendCatalogue(Server& server, const FileInfo& info) {
  uint8_t* block = server.blockBuffer.get();
  files::putWord(block, info.load);
  files::putWord(block + 4, info.exec);
  files::putWord(block + 8, info.length);
  files::putWord(block + 12, info.attributes);
  server.sendDataReply(block, 16);
}

// The control block of save and create (load, exec, start, end) gives this file: length is
// end - start in 32-bit arithmetic, so an end below the start gives a length near 4 GB, which
// the size check refuses.
FileInfo newFileOf(const Server& server) {
  FileInfo info;
  info.load = server.controlWord(0);
  info.exec = server.controlWord(1);
  info.length = server.controlWord(3) - server.controlWord(2);
  return info;
}

}  // namespace

bool Server::checkOverwrite(const std::string& hostPath) {
  FileInfo info;
  if (!getFileInfo(hostPath, info)) return false;
  return checkNotLocked(info.attributes) || checkNotOpen(isHostFileOpen(hostPath));
}

void Server::doOSFILE(int a) {
  std::string spec, hostPath;
  receiveFileSpec(spec, hostPath);
  // Reads the file's information; a missing file is answered with the catalogue block of a
  // missing file and the object type 0, and the result is false.
  auto findOrAnswerMissing = [&](FileInfo& info) {
    if (getFileInfo(hostPath, info)) return true;
    sendCatalogue(*this, missingFile());
    sendByteReply(0);
    return false;
  };
  // Functions without a meaning answer with four zero words and the object type 1.
  if (a >= 8 && a <= 254) {
    sendCatalogue(*this, FileInfo());
    sendByteReply(1);
    return;
  }
  // Save, create and the metadata writes carry a 16-byte control block of four words.
  if (a <= 4 || a == 7) {
    std::memset(blockBuffer.get(), 0, 16);
    receiveFrame(blockBuffer.get(), blockBufferSize);
  }

  switch (a) {
    case 0: {
      FileInfo saved = newFileOf(*this);
      // The data frame is always received, to keep the link in step; a length that no frame
      // can carry is received without being kept.
      if (saved.length <= kMaxFileSize) {
        uint8_t* data = ensureTransfer(saved.length);
        int received = receiveFrame(data, saved.length);
        // Bytes missing from a short frame are zeros.
        if (static_cast<uint32_t>(received) < saved.length)
          std::memset(data + received, 0, saved.length - static_cast<uint32_t>(received));
      } else {
        receiveFrame(transferBuffer.get(), 0);
      }
      if (failIfBadName(hostPath) || failIfNoRoomForMetadata(hostPath) ||
          checkOverwrite(hostPath) || checkSize(saved.length))
        return;
      bool existed = hostFileExists(hostPath);
      if (int error = writeHostFile(hostPath, transferBuffer.get(), saved.length); error != 0) {
        failWrite(error);
        return;
      }
      // A saved file is always unlocked.
      if (files::setFileInfoOrFail(*this, hostPath, saved, !existed)) return;
      sendCatalogue(*this, saved);
      sendByteReply(1);
      return;
    }

    case 1:
    case 2:
    case 3:
    case 4: {
      uint32_t load = controlWord(0), exec = controlWord(1), attributes = controlWord(3);
      if (failIfBadName(hostPath)) return;
      FileInfo info;
      if (!getFileInfo(hostPath, info)) {
        sendByteReply(0);
        return;
      }
      // Neither the lock nor open channels stop these: this is how a file is unlocked.
      if (a == 1 || a == 2) info.load = load;
      if (a == 1 || a == 3) info.exec = exec;
      if (a == 1 || a == 4) info.attributes = attributes;
      if (files::setFileInfoOrFail(*this, hostPath, info)) return;
      sendByteReply(1);
      return;
    }

    case 5: {
      if (failIfBadName(hostPath)) return;
      FileInfo info;
      if (!findOrAnswerMissing(info)) return;
      sendCatalogue(*this, info);
      sendByteReply(1);
      return;
    }

    case 6: {
      if (failIfBadName(hostPath)) return;
      FileInfo info;
      if (!findOrAnswerMissing(info)) return;
      if (checkNotLocked(info.attributes) || checkNotOpen(isHostFileOpen(hostPath))) return;
      // The removal reports a failure also when only the sidecar was missing, so whether the
      // file is still there decides.
      errno = 0;
      removeHostFile(hostPath);
      int error = errno == ENOENT ? 0 : errno;
      FileInfo remaining;
      if (getFileInfo(hostPath, remaining)) {
        files::failHostOperation(*this, "delete", hostPath, error);
        return;
      }
      sendCatalogue(*this, info);
      sendByteReply(1);
      return;
    }

    case 7: {
      FileInfo created = newFileOf(*this);
      if (failIfBadName(hostPath) || failIfNoRoomForMetadata(hostPath) ||
          checkOverwrite(hostPath) || checkSize(created.length))
        return;
      bool existed = hostFileExists(hostPath);
      if (int error = createZeroFile(hostPath, created.length); error != 0) {
        failWrite(error);
        return;
      }
      if (files::setFileInfoOrFail(*this, hostPath, created, !existed)) return;
      sendCatalogue(*this, created);
      sendByteReply(1);
      return;
    }

    case 255: {
      if (failIfBadName(hostPath)) return;
      FileInfo info;
      if (!findOrAnswerMissing(info)) return;
      if (checkSize(info.length)) return;
      // The file is read before anything is sent, so that a file that cannot be read whole is
      // answered with an error rather than with bytes left over in the buffer.
      uint8_t* data = ensureTransfer(info.length);
      errno = 0;
      if (info.length > 0 && readHostFile(hostPath, data, info.length) != info.length) {
        files::failHostOperation(*this, "read", hostPath, errno);
        return;
      }
      sendCatalogue(*this, info);
      sendByteReply(1);
      sendDataReply(data, info.length);
      return;
    }

    default:
      return;
  }
}

}  // namespace oxbel
