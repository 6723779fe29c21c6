#include "tests/support/FaultServer.h"

#include <cstring>

namespace oxbel::test {

void FaultServer::getOptions(uint8_t options[4]) {
  MyServer::getOptions(options);
  if (allowOldNames) options[0] = 0;
}

bool FaultServer::setFileInfo(const std::string& path, const FileInfo& info) {
  return !failSetFileInfo && MyServer::setFileInfo(path, info);
}

std::FILE* FaultServer::openHostFile(const std::string& path, const char* mode) {
  if (failOpenForReading && std::strcmp(mode, "rb") == 0) return nullptr;
  return MyServer::openHostFile(path, mode);
}

bool FaultServer::renameHostFile(const std::string& oldPath, const std::string& newPath) {
  return !failRename && MyServer::renameHostFile(oldPath, newPath);
}

bool FaultServer::removeHostFile(const std::string& path) {
  return !removeNothing && MyServer::removeHostFile(path);
}

int FaultServer::replaceHostFile(const std::string& path, const uint8_t* data, uint32_t length,
                                 std::FILE* source) {
  if (replaceError == 0) return MyServer::replaceHostFile(path, data, length, source);
  // A failure part way through: some of the data has been taken, the file is left alone.
  if (source != nullptr) {
    char piece[1000];
    [[maybe_unused]] size_t n = std::fread(piece, 1, sizeof piece, source);
  }
  return replaceError;
}

FaultServer& FaultRig::server() {
  if (server_ == nullptr) server_ = &files.construct<FaultServer>();
  return *server_;
}

void FaultRig::startSession() {
  server();
  files.startSession();
}

}  // namespace oxbel::test
