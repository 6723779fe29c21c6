// OSFILE: whole-file save, load, create and delete, and the catalogue information of a file.
#include <cstring>
#include <vector>

#include "common/Protocol.h"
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
  uint8_t block[16];
  putWord(block, info.load);
  putWord(block + 4, info.exec);
  putWord(block + 8, info.length);
  putWord(block + 12, info.attributes);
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

// Replaces the file with length bytes of data (zeros when data is null) and its metadata. On
// failure the operator is told which of the two could not be written, and why, and the client
// gets the reply of failHost for a write; the result is then true.
bool saveOrFail(Server& server, const volumes::VolumeFile& file, const FileInfo& info,
                const uint8_t* data, uint32_t length) {
  bool infoFailed = false;
  HostResult written =
      server.session().volume->replace(file, info, data, length, nullptr, infoFailed);
  if (written) return false;
  server.reportProblem(
      1, std::string(infoFailed ? "Cannot write the metadata of '" : "Cannot write '") +
             server.describe(file) + "': " + written.reason());
  return server.failHost(written);
}

}  // namespace

bool Server::failIfCannotOverwrite(const volumes::VolumeFile& file) {
  FileInfo info;
  if (!session_.volume->info(file, info)) return false;
  return failIfLocked(info.attributes) || failIfOpen(isFileOpen(file));
}

void Server::doOSFILE(int a) {
  std::string spec;
  volumes::VolumeFile file;
  receiveFileSpec(spec, file);
  // Reads the file's information; a missing file is answered with the catalogue block of a
  // missing file and the object type 0, and the result is false.
  auto findOrAnswerMissing = [&](FileInfo& info) {
    if (session_.volume->info(file, info)) return true;
    sendCatalogue(*this, missingFile());
    sendByteReply(0);
    return false;
  };
  // Functions without a meaning answer with four zero words and the object type 1.
  if (a > osfile::kCreate && a < osfile::kLoad) {
    sendCatalogue(*this, FileInfo());
    sendByteReply(1);
    return;
  }
  // Save, create and the metadata writes carry a 16-byte control block of four words.
  if (a <= osfile::kWriteAttributes || a == osfile::kCreate) {
    receiveControlBlock();
  }

  switch (a) {
    case osfile::kSave: {
      FileInfo saved = newFileOf(*this);
      // The data frame is always received, to keep the link in step; a length that no frame
      // can carry is received without being kept.
      uint8_t* data = nullptr;
      if (saved.length <= kMaxFileSize) {
        data = ensureTransfer(saved.length);
        int received = receiveFrame(data, saved.length);
        // Bytes missing from a short frame are zeros.
        if (static_cast<uint32_t>(received) < saved.length)
          std::memset(data + received, 0, saved.length - static_cast<uint32_t>(received));
      } else {
        skipFrame();
      }
      if (failIfBadName(file) || failIfNoRoomForMetadata(file) || failIfCannotOverwrite(file) ||
          failIfTooBig(saved.length))
        return;
      // A saved file is always unlocked.
      if (saveOrFail(*this, file, saved, data, saved.length)) return;
      sendCatalogue(*this, saved);
      sendByteReply(1);
      return;
    }

    case osfile::kWriteInfo:
    case osfile::kWriteLoad:
    case osfile::kWriteExec:
    case osfile::kWriteAttributes: {
      uint32_t load = controlWord(0), exec = controlWord(1), attributes = controlWord(3);
      if (failIfBadName(file)) return;
      bool found = false;
      HostResult written;
      {
        // The metadata is read, changed and written back as one change against the other
        // links, so that a machine changing another field meanwhile loses nothing. The hold
        // ends before any reply.
        HostFileHold changing = session_.volume->hold(file, FileHold::kChanging);
        FileInfo info;
        found = session_.volume->info(file, info);
        if (found) {
          // Neither the lock nor open channels stop these: this is how a file is unlocked.
          if (a == osfile::kWriteInfo || a == osfile::kWriteLoad) info.load = load;
          if (a == osfile::kWriteInfo || a == osfile::kWriteExec) info.exec = exec;
          if (a == osfile::kWriteInfo || a == osfile::kWriteAttributes)
            info.attributes = attributes;
          written = session_.volume->setAttributes(file, info);
        }
      }
      if (!found) {
        sendByteReply(0);
        return;
      }
      if (files::failIfMetadataUnwritten(*this, describe(file), written)) return;
      sendByteReply(1);
      return;
    }

    case osfile::kReadInfo: {
      if (failIfBadName(file)) return;
      FileInfo info;
      if (!findOrAnswerMissing(info)) return;
      sendCatalogue(*this, info);
      sendByteReply(1);
      return;
    }

    case osfile::kDelete: {
      if (failIfBadName(file)) return;
      FileInfo info;
      if (!findOrAnswerMissing(info)) return;
      if (failIfLocked(info.attributes) || failIfOpen(isFileOpen(file))) return;
      // A sidecar left behind is no failure of the delete: whether the file is still there
      // decides.
      HostResult removed = session_.volume->remove(file);
      FileInfo remaining;
      if (session_.volume->info(file, remaining)) {
        files::failHostOperation(*this, "delete", describe(file), removed);
        return;
      }
      sendCatalogue(*this, info);
      sendByteReply(1);
      return;
    }

    case osfile::kCreate: {
      FileInfo created = newFileOf(*this);
      if (failIfBadName(file) || failIfNoRoomForMetadata(file) || failIfCannotOverwrite(file) ||
          failIfTooBig(created.length))
        return;
      if (saveOrFail(*this, file, created, nullptr, created.length)) return;
      sendCatalogue(*this, created);
      sendByteReply(1);
      return;
    }

    case osfile::kLoad: {
      if (failIfBadName(file)) return;
      // The file is read whole before anything is sent, so that a file that cannot be read is
      // answered with an error rather than with part of it; the length sent is that of the bytes
      // read.
      FileInfo info;
      std::vector<uint8_t> data;
      HostResult read;
      if (!session_.volume->read(file, info, data, read)) {
        sendCatalogue(*this, missingFile());
        sendByteReply(0);
        return;
      }
      if (failIfTooBig(info.length)) return;
      if (!read) {
        files::failHostOperation(*this, "read", describe(file), read);
        return;
      }
      sendCatalogue(*this, info);
      sendByteReply(1);
      sendDataReply(data.data(), info.length);
      return;
    }

    default:
      return;
  }
}

}  // namespace oxbel
