// The Linux/POSIX implementation of the host operations.
#pragma once

#include <atomic>
#include <string>
#include <vector>

#include "host/NameIndex.h"
#include "host/SystemCalls.h"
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
  void useSystemCalls(SystemCalls& calls) { sys_ = &calls; }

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
  bool getFileStamp(const std::string& path, FileStamp& stamp) override;
  void removeStaleTemporaries(const std::string& dir) override;
  void setDeferredSync(bool deferred) override;
  bool canHoldMetadata(const std::string& path) override;

 private:
  // The sidecar of the host file at path: path + ".lea", or an entry that equals it ignoring
  // case when that is absent.
  std::string sidecarPathOf(const std::string& path);

  // False when path is a symbolic link that does not resolve to something inside the volumes
  // directory, the quicky directory, or the volume or directory that holds the link: such a
  // file is absent.
  // Links of volumes and drive directories are not looked at; they are followed.
  bool isServed(const std::string& path);
  // True when host files are held (see holdHostFile): while other servers share the volumes.
  bool holdsFiles();
  // The key of the host file named name in dir, which it need not hold yet.
  HostFileKey keyOf(const std::string& dir, const std::string& name);
  // Fills info from the file at path and its sidecar; false when path holds nothing served.
  bool readFileInfo(const std::string& path, const std::string& sidecarPath, FileInfo& info);

  // replaceHostFile's two ways. Through a file made without a name (O_TMPFILE), which gets its
  // name only once its content is whole: a new file costs its directory one new entry. tried is
  // false when the file system cannot make such a file; nothing has been done then.
  HostResult replaceThroughUnnamedFile(const std::string& dir, const std::string& path,
                                       const uint8_t* data, uint32_t length, std::FILE* source,
                                       bool& tried);
  // Through a named temporary renamed over the target.
  HostResult replaceThroughTemporary(const std::string& dir, const std::string& path,
                                     const uint8_t* data, uint32_t length, std::FILE* source);

  SystemCalls* sys_;
  NameIndex names_;  // of the directories whose names have been looked up
  bool deferredSync_ = false;
  int unnamedFiles_ = -1;        // whether /proc names open files, so that they can be linked
  uint64_t temporaryCount_ = 0;  // for the names of temporaries
  std::string deferredDir_;      // a directory written to while the sync was deferred
  std::vector<const HostFileKey*> heldFiles_;  // the host files this server holds
};

}  // namespace oxbel
