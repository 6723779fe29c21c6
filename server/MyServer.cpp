// The host operations: a path below a mounted image volume goes to the image operations
// (image/), every other to the host's files.
#include "server/MyServer.h"

#include <cerrno>
#include <vector>

namespace oxbel {

MyServer::MyServer(const ServerSettings& settings, Link& link, Console& console)
    : Server(settings, link, console), files_(shared().files, volumesPath, quickyPath) {}

MyServer::~MyServer() = default;

HostFileHold MyServer::holdHostFile(const std::string& path, FileHold kind) {
  if (isImagePath(path)) return {};
  return files().hold(path, kind);
}

std::string MyServer::hostWriteTarget(const std::string& path) {
  if (isImagePath(path)) return path;
  return files().writeTarget(path);
}

bool MyServer::getFileInfo(const std::string& path, FileInfo& info) {
  if (isImagePath(path)) return imageFileInfo(path, info);
  return files().info(path, info);
}

HostResult MyServer::setFileInfo(const std::string& path, const FileInfo& info) {
  if (isImagePath(path)) return imageSetFileInfo(path, info);
  return files().setInfo(path, info);
}

HostResult MyServer::openHostFile(const std::string& path, const char* mode, std::FILE*& file) {
  if (isImagePath(path)) return imageOpenFile(path, mode, file);
  return files().open(path, mode, file);
}

HostResult MyServer::removeHostFile(const std::string& path) {
  if (isImagePath(path)) return imageRemoveFile(path);
  return files().remove(path);
}

HostResult MyServer::renameHostFile(const std::string& oldPath, const std::string& newPath) {
  if (isImagePath(oldPath)) return imageRenameFile(oldPath, newPath);
  if (isImagePath(newPath)) return HostResult::failure(EXDEV);
  return files().rename(oldPath, newPath);
}

HostResult MyServer::makeDirectory(const std::string& path) {
  if (isImagePath(path)) return HostResult::failure(EROFS);
  return files().makeDirectory(path);
}

void MyServer::listDirectory(ListKind kind, const std::string& dir) {
  if (isImagePath(dir)) {
    imageListDirectory(kind, dir);
    return;
  }
  std::vector<DirEntry> entries =
      kind == kListDirectories ? files().listDirectories(dir) : files().listFiles(dir);
  for (DirEntry& entry : entries) addListingEntry(entry);
}

HostResult MyServer::removeTree(const std::string& dir) {
  if (isImagePath(dir)) return HostResult::failure(EROFS);
  return files().removeTree(dir);
}

bool MyServer::matchHostName(const std::string& dir, const std::string& name, std::string& actual) {
  if (isImagePath(dir)) return imageMatchName(dir, name, actual);
  return files().matchName(dir, name, actual);
}

HostResult MyServer::replaceHostFile(const std::string& path, const uint8_t* data, uint32_t length,
                                     std::FILE* source) {
  if (isImagePath(path)) return imageReplaceFile(path, data, length, source);
  return files().replace(path, data, length, source);
}

// Through the virtual operations, so that a server built on this one sees both steps.
HostResult MyServer::replaceHostFileWithInfo(const std::string& path, const FileInfo& info,
                                             const uint8_t* data, uint32_t length,
                                             std::FILE* source, bool& infoFailed) {
  infoFailed = false;
  if (isImagePath(path)) return imageReplaceFileWithInfo(path, info, data, length, source);
  // No other server reads the file or changes it before both are written.
  HostFileHold changing = holdHostFile(path, FileHold::kChanging);
  FileInfo old;
  const bool existed = getFileInfo(path, old);
  // A sidecar that already holds the record is not written again. Otherwise the old content is
  // kept, so that a sidecar that cannot be written leaves the old file and its metadata.
  const bool sameInfo = existed && old.load == info.load && old.exec == info.exec &&
                        old.attributes == info.attributes;
  std::vector<uint8_t> kept;
  const bool keep = existed && !sameInfo && old.length <= kMaxFileSize;
  if (keep)
    if (HostResult read = readWholeHostFile(path, kept); !read) return read;
  if (HostResult replaced = replaceHostFile(path, data, length, source); !replaced) return replaced;
  if (sameInfo) return {};
  HostResult stored = setFileInfo(path, info);
  if (stored) return {};
  infoFailed = true;
  if (!existed)
    (void)removeHostFile(path);
  else if (keep)
    (void)replaceHostFile(path, kept.data(), static_cast<uint32_t>(kept.size()));
  return stored;
}

bool MyServer::getFileStamp(const std::string& path, FileStamp& stamp) {
  return files().stamp(path, stamp);
}

void MyServer::removeStaleTemporaries(const std::string& dir) {
  if (isImagePath(dir)) return;
  files().removeStaleTemporaries(dir);
}

void MyServer::setDeferredSync(bool deferred) { files().setDeferredSync(deferred); }

bool MyServer::canHoldMetadata(const std::string& path) {
  // An image volume keeps metadata in its catalogue; its own rules decide which names it holds.
  if (isImagePath(path)) return true;
  return files().canHoldMetadata(path);
}

}  // namespace oxbel
