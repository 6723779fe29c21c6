// The host operations on Linux/POSIX: the files of host/HostFiles.h, the console and the link
// the server is given.
#pragma once

#include <string>

#include "host/HostFiles.h"
#include "link/Link.h"
#include "server/Server.h"
#include "server/ServerSettings.h"

namespace oxbel {

// Every file operation on a path below a mounted image volume is served by the image operations
// of the server (image/) instead of the host's file system.
class MyServer : public Server {
 public:
  // The settings, the link and the console must outlive the server.
  MyServer(const ServerSettings& settings, Link& link, Console& console = standardConsole());
  ~MyServer() override;

  // The system calls the host operations make from now on; calls must outlive the server.
  void useSystemCalls(SystemCalls& calls) { files_.useSystemCalls(calls); }

  bool getFileInfo(const std::string& path, FileInfo& info) override;
  HostResult setFileInfo(const std::string& path, const FileInfo& info) override;
  HostResult openHostFile(const std::string& path, const char* mode, std::FILE*& file) override;
  HostResult removeHostFile(const std::string& path) override;
  HostResult renameHostFile(const std::string& oldPath, const std::string& newPath) override;
  HostResult makeDirectory(const std::string& path) override;
  void listDirectory(ListKind kind, const std::string& dir) override;
  HostResult removeTree(const std::string& dir) override;

  bool matchHostName(const std::string& dir, const std::string& name, std::string& actual) override;
  HostResult replaceHostFile(const std::string& path, const uint8_t* data, uint32_t length,
                             std::FILE* source = nullptr) override;
  HostResult replaceHostFileWithInfo(const std::string& path, const FileInfo& info,
                                     const uint8_t* data, uint32_t length, std::FILE* source,
                                     bool& infoFailed) override;
  HostFileHold holdHostFile(const std::string& path, FileHold kind) override;
  std::string hostWriteTarget(const std::string& path) override;
  bool getFileStamp(const std::string& path, FileStamp& stamp) override;
  void removeStaleTemporaries(const std::string& dir) override;
  void setDeferredSync(bool deferred) override;
  bool canHoldMetadata(const std::string& path) override;

 private:
  // The host files, sharing what this server shares.
  host::HostFiles& files() {
    files_.share(shared().files);
    return files_;
  }

  host::HostFiles files_;
};

}  // namespace oxbel
