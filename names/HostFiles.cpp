// Host files read and written whole, and the checks on them that answer the request.
#include <cerrno>
#include <cstring>

#include "server/Server.h"

namespace oxbel {

bool Server::hostFileExists(const std::string& path) {
  FileInfo info;
  return getFileInfo(path, info);
}

uint32_t Server::hostFileLength(const std::string& path) {
  FileInfo info;
  return getFileInfo(path, info) ? info.length : kUnknown;
}

uint32_t Server::readHostFile(const std::string& path, uint8_t* buffer, uint32_t max) {
  std::FILE* file = openHostFile(path, "rb");
  if (file == nullptr) return kUnknown;
  size_t n = std::fread(buffer, 1, max, file);
  std::fclose(file);
  return static_cast<uint32_t>(n);
}

int Server::writeHostFile(const std::string& path, const uint8_t* data, uint32_t length) {
  int error = replaceHostFile(path, data, length);
  if (error != 0) reportProblem(1, "Cannot write '" + path + "': " + std::strerror(error));
  return error;
}

int Server::createZeroFile(const std::string& path, uint32_t length) {
  return writeHostFile(path, nullptr, length);
}

bool Server::failWrite(int error) {
  // A name too long for the host, or one its file system refuses, is the client's to change.
  if (error == ENAMETOOLONG || error == EINVAL || error == EILSEQ)
    return sendErrorReply(204, std::string("Bad filename"));
  return sendErrorReply(199, std::string("Disc error"));
}

// Several specifications reach one host file (drives served from another drive's directory,
// names differing in letter case), so the host path decides, not the name as sent.
int Server::openModeOf(const std::string& hostPath) {
  for (int handle = firstChannel; handle <= lastChannel; ++handle) {
    const Channel& channel = channels[handle];
    if (channel.isOpen && channel.hostPath == hostPath) return channel.mode;
  }
  return 0;
}

bool Server::isHostFileOpen(const std::string& hostPath) { return openModeOf(hostPath) != 0; }

bool Server::failIfExists(const std::string& path) {
  if (!hostFileExists(path)) return false;
  sendErrorReply(196, "Exists");
  return true;
}

bool Server::getInfoOrFail(const std::string& path, FileInfo& info) {
  if (getFileInfo(path, info)) return false;
  sendErrorReply(214, "Not found");
  return true;
}

}  // namespace oxbel
