// Helpers for the file request tests: requests as the client frames them, replies written out
// as short texts, and a server whose host operations fail on demand.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "tests/support/Rig.h"

namespace oxbel::test::files_test {

// The host file of '$.NAME' on drive 0 of OxBoot under scheme 1 (NAME alphanumeric).
inline std::string hostFile(const Rig& rig, const std::string& name) {
  return rig.drive("OxBoot", 0) + "/_do" + name;
}

// Replies as text, one per frame, joined by " | ": "empty", "byte 160", "error 222 Channel",
// "text ...", "data fe 01" (bytes in hex; "data[N]" for more than 32 bytes).
std::string describe(const std::vector<Reply>& replies);
// The data reply of little-endian words, as describe writes it.
std::string wordData(const std::vector<uint32_t>& words);
std::string dataOf(const Bytes& bytes);

// The frames of a request.
inline Bytes osfind(uint8_t a, uint8_t channel = 0) { return {13, a, channel}; }
// OSFILE: request, name, and for functions with a control block, the four words.
std::vector<Bytes> osfile(uint8_t a, const std::string& spec, const std::vector<uint32_t>& words);
// OSGBPB with a control block: handle, address, count, pointer.
std::vector<Bytes> osgbpb(uint8_t a, uint8_t handle, uint32_t address, uint32_t count,
                          uint32_t pointer);

// A MyServer whose host operations fail when asked to.
class FaultServer : public MyServer {
 public:
  using MyServer::MyServer;

  int replaceError = 0;          // replaceHostFile fails with this errno and changes nothing
  bool failSetFileInfo = false;  // setFileInfo changes nothing and reports false
  bool removeNothing = false;    // removeHostFile changes nothing and reports false
  bool allowOldNames = false;    // schemes 0 and 1 selectable: a volume's FnTrans is read

  void getOptions(uint8_t options[4]) override;
  bool setFileInfo(const std::string& path, const FileInfo& info) override;
  bool removeHostFile(const std::string& path) override;
  int replaceHostFile(const std::string& path, const uint8_t* data, uint32_t length,
                      std::FILE* source = nullptr) override;
};

// The directories of a Rig, served by a FaultServer over a link of its own.
class FaultRig {
 public:
  Rig files;

  // The server, constructed on first use, so that options can be set before it starts.
  FaultServer& server();
  void startSession();
  std::vector<Reply> exchange(const std::vector<Bytes>& frames);

 private:
  MemoryStream stream_;
  StreamLink link_{stream_};
  MemoryTransport transport_{stream_};
  Client client_{transport_};
  std::unique_ptr<FaultServer> server_;
};

}  // namespace oxbel::test::files_test
