#include "tests/commands/CommandRig.h"

#include <cstring>

namespace oxbel::test {

FileInfo sidecarOf(const std::string& path) {
  FileInfo info;
  Bytes bytes = readFile(path + ".lea");
  EXPECT_EQ(bytes.size(), 12u) << path;
  bytes.resize(12);
  auto word = [&](int i) {
    const uint8_t* p = bytes.data() + 4 * i;
    return p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<uint32_t>(p[3]) << 24);
  };
  info.load = word(0);
  info.exec = word(1);
  info.attributes = word(2);
  info.length = static_cast<uint32_t>(readFile(path).size());
  return info;
}

Reply onlyReply(const std::vector<Reply>& replies) {
  EXPECT_EQ(replies.size(), 1u);
  return replies.empty() ? Reply() : replies[0];
}

void expectError(const std::vector<Reply>& replies, uint8_t number, const std::string& text) {
  Reply reply = onlyReply(replies);
  EXPECT_TRUE(reply.isError());
  EXPECT_EQ(reply.errorNumber(), number);
  EXPECT_EQ(reply.errorText(), text);
}

void FaultyServer::getOptions(uint8_t options[4]) {
  MyServer::getOptions(options);
  if (allowOldNames) options[0] = 0;
}

bool FaultyServer::setFileInfo(const std::string& path, const FileInfo& info) {
  return !failSetFileInfo && MyServer::setFileInfo(path, info);
}

std::FILE* FaultyServer::openHostFile(const std::string& path, const char* mode) {
  if (failOpenForReading && std::strcmp(mode, "rb") == 0) return nullptr;
  return MyServer::openHostFile(path, mode);
}

bool FaultyServer::renameHostFile(const std::string& oldPath, const std::string& newPath) {
  return !failRename && MyServer::renameHostFile(oldPath, newPath);
}

int FaultyServer::replaceHostFile(const std::string& path, const uint8_t* data, uint32_t length,
                                  std::FILE* source) {
  if (replaceError == 0) return MyServer::replaceHostFile(path, data, length, source);
  // A failure part way through: some of the data has been taken, the file is left alone.
  if (source != nullptr) {
    char piece[1000];
    [[maybe_unused]] size_t n = std::fread(piece, 1, sizeof piece, source);
  }
  return replaceError;
}

FaultyServer& FaultRig::server() {
  if (!server_) server_ = std::make_unique<FaultyServer>(files.settings, link_);
  return *server_;
}

void FaultRig::startSession() {
  ASSERT_TRUE(server().start());
  std::vector<Reply> replies = exchange({{255, 240}});
  ASSERT_EQ(replies.size(), 1u);
  ASSERT_TRUE(replies[0].isByte());
}

std::vector<Reply> FaultRig::exchange(const std::vector<Bytes>& frames) {
  for (const Bytes& frame : frames) client_.sendFrame(frame);
  server_->serveRequest();
  std::vector<Reply> replies;
  while (transport_.available()) replies.push_back(client_.readReply());
  return replies;
}

}  // namespace oxbel::test
