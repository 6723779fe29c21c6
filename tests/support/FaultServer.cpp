/*
 * Each override tests its own fault switch and then either returns a failure without reaching the
 * base class or passes its arguments unchanged to MyServer. The switches are read afresh on each
 * call, so a test can set or clear one between requests.
 */
#include "tests/support/FaultServer.h"

#include <cerrno>
#include <cstring>

namespace oxbel::test {

HostResult FaultServer::setFileInfo(const std::string& path, const FileInfo& info) {
  if (failSetFileInfo) return HostResult::failure(EIO);
  return MyServer::setFileInfo(path, info);
}

HostResult FaultServer::openHostFile(const std::string& path, const char* mode, std::FILE*& file) {
  // Only the exact mode "rb" fails: opens for writing still reach the base class while this fault
  // is set.
  if (failOpenForReading && std::strcmp(mode, "rb") == 0) {
    file = nullptr;
    return HostResult::failure(EIO);
  }
  return MyServer::openHostFile(path, mode, file);
}

HostResult FaultServer::renameHostFile(const std::string& oldPath, const std::string& newPath) {
  if (failRename) return HostResult::failure(EIO);
  return MyServer::renameHostFile(oldPath, newPath);
}

HostResult FaultServer::removeHostFile(const std::string& path) {
  if (removeNothing) return HostResult::failure(EIO);
  return MyServer::removeHostFile(path);
}

HostResult FaultServer::replaceHostFile(const std::string& path, const uint8_t* data,
                                        uint32_t length, std::FILE* source) {
  if (replaceError == 0) return MyServer::replaceHostFile(path, data, length, source);
  // A failure part way through: some of the data has been taken, the file is left alone.
  if (source != nullptr) {
    // A single fread moves the source on by at most 1000 bytes: a 2500-byte source keeps 1500
    // unread, a 300-byte one is used up.
    char piece[1000];
    [[maybe_unused]] size_t n = std::fread(piece, 1, sizeof piece, source);
  }
  return HostResult::failure(replaceError);
}

}  // namespace oxbel::test
