// A server whose host operations fail on demand, for the tests that prove a failure reaches the
// client as an error and loses nothing.
#pragma once

#include <cstdio>
#include <string>

#include "tests/support/Rig.h"

namespace oxbel::test {

// Made by Rig::construct<FaultServer>() before the rig starts, so that faults can be set first.
class FaultServer : public MyServer {
 public:
  using MyServer::MyServer;

  int replaceError = 0;  // replaceHostFile takes some of its source, then fails with this errno
  bool failSetFileInfo = false;     // setFileInfo changes nothing and fails (EIO)
  bool failOpenForReading = false;  // openHostFile with "rb" gives no stream
  bool failRename = false;          // renameHostFile changes nothing and fails (EIO)
  bool removeNothing = false;       // removeHostFile changes nothing and fails (EIO)

  HostResult setFileInfo(const std::string& path, const FileInfo& info) override;
  HostResult openHostFile(const std::string& path, const char* mode, std::FILE*& file) override;
  HostResult renameHostFile(const std::string& oldPath, const std::string& newPath) override;
  HostResult removeHostFile(const std::string& path) override;
  HostResult replaceHostFile(const std::string& path, const uint8_t* data, uint32_t length,
                             std::FILE* source = nullptr) override;
};

}  // namespace oxbel::test
