// Helpers for the command tests: host files of Acorn names, sidecar contents, and a server whose
// host operations fail on demand.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "tests/support/Rig.h"

namespace oxbel::test {

// The host file of '$.NAME' on drive 0 of OxBoot under the default scheme (NAME alphanumeric).
inline std::string hostFile(const Rig& rig, const std::string& name) {
  return rig.drive("OxBoot", 0) + "/_do" + name;
}

// Load, exec and attributes from a host file's sidecar; length is the host file's size.
FileInfo sidecarOf(const std::string& path);

// The reply of a request that must answer with exactly one frame.
Reply onlyReply(const std::vector<Reply>& replies);

void expectError(const std::vector<Reply>& replies, uint8_t number, const std::string& text);

// A MyServer whose host operations fail when asked to.
class FaultyServer : public MyServer {
 public:
  using MyServer::MyServer;

  int replaceError = 0;  // replaceHostFile reads some of its source, then fails with this errno
  bool failSetFileInfo = false;
  bool failOpenForReading = false;
  bool failRename = false;     // renameHostFile does nothing and reports false
  bool allowOldNames = false;  // schemes 0 and 1 selectable: a volume's FnTrans is read

  void getOptions(uint8_t options[4]) override;
  bool setFileInfo(const std::string& path, const FileInfo& info) override;
  std::FILE* openHostFile(const std::string& path, const char* mode) override;
  bool renameHostFile(const std::string& oldPath, const std::string& newPath) override;
  int replaceHostFile(const std::string& path, const uint8_t* data, uint32_t length,
                      std::FILE* source = nullptr) override;
};

// The directories of a Rig, served by a FaultyServer over a link of its own.
class FaultRig {
 public:
  Rig files;

  // The server, constructed on first use, so that faults can be set before it starts.
  FaultyServer& server();
  void startSession();
  std::vector<Reply> exchange(const std::vector<Bytes>& frames);

 private:
  MemoryStream stream_;
  StreamLink link_{stream_};
  MemoryTransport transport_{stream_};
  Client client_{transport_};
  std::unique_ptr<FaultyServer> server_;
};

}  // namespace oxbel::test
