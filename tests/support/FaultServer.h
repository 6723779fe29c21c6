// A server whose host operations fail on demand, for the tests that prove a failure reaches the
// client as an error and loses nothing.
#pragma once

#include <string>
#include <vector>

#include "tests/support/Rig.h"

namespace oxbel::test {

// The host file of '$.NAME' on drive 0 of OxBoot under scheme 1 (NAME alphanumeric).
inline std::string hostFile(const Rig& rig, const std::string& name) {
  return rig.drive("OxBoot", 0) + "/_do" + name;
}

class FaultServer : public MyServer {
 public:
  using MyServer::MyServer;

  int replaceError = 0;  // replaceHostFile takes some of its source, then fails with this errno
  bool failSetFileInfo = false;     // setFileInfo changes nothing and fails (EIO)
  bool failOpenForReading = false;  // openHostFile with "rb" gives no stream
  bool failRename = false;          // renameHostFile changes nothing and fails (EIO)
  bool removeNothing = false;       // removeHostFile changes nothing and fails (EIO)
  bool allowOldNames = false;       // schemes 0 and 1 selectable: a volume's FnTrans is read

  void getOptions(uint8_t options[4]) override;
  HostResult setFileInfo(const std::string& path, const FileInfo& info) override;
  HostResult openHostFile(const std::string& path, const char* mode, std::FILE*& file) override;
  HostResult renameHostFile(const std::string& oldPath, const std::string& newPath) override;
  HostResult removeHostFile(const std::string& path) override;
  HostResult replaceHostFile(const std::string& path, const uint8_t* data, uint32_t length,
                             std::FILE* source = nullptr) override;
};

// A Rig served by a FaultServer.
class FaultRig {
 public:
  Rig files;

  // The server, constructed on first use, so that faults can be set before it starts.
  FaultServer& server();
  void startSession();
  std::vector<Reply> exchange(const std::vector<Bytes>& frames) { return files.exchange(frames); }

 private:
  FaultServer* server_ = nullptr;
};

}  // namespace oxbel::test
