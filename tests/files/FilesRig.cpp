#include "tests/files/FilesRig.h"

#include <cstdio>

namespace oxbel::test::files_test {

namespace {

std::string hexOf(const std::vector<uint8_t>& bytes) {
  std::string text;
  char digits[4];
  for (uint8_t b : bytes) {
    std::snprintf(digits, sizeof digits, " %02x", b);
    text += digits;
  }
  return text;
}

}  // namespace

std::string describe(const std::vector<Reply>& replies) {
  std::string text;
  for (const Reply& reply : replies) {
    if (!text.empty()) text += " | ";
    if (reply.isError())
      text += "error " + std::to_string(reply.errorNumber()) + " " + reply.errorText();
    else if (reply.isText())
      text += "text " + reply.text();
    else if (reply.isEmpty())
      text += "empty";
    else if (reply.isByte())
      text += "byte " + std::to_string(reply.byte());
    else
      text += dataOf(reply.data);
  }
  return text;
}

std::string dataOf(const Bytes& bytes) {
  if (bytes.size() > 32) return "data[" + std::to_string(bytes.size()) + "]";
  return "data" + hexOf(bytes);
}

std::string wordData(const std::vector<uint32_t>& words) { return dataOf(wordsOf(words)); }

std::vector<Bytes> osfile(uint8_t a, const std::string& spec, const std::vector<uint32_t>& words) {
  std::vector<Bytes> frames = {{8, a}, bytesOf(spec)};
  if (!words.empty()) frames.push_back(wordsOf(words));
  return frames;
}

std::vector<Bytes> osgbpb(uint8_t a, uint8_t handle, uint32_t address, uint32_t count,
                          uint32_t pointer) {
  Bytes block = {handle};
  for (uint8_t b : wordsOf({address, count, pointer})) block.push_back(b);
  return {{12, a}, block};
}

void FaultServer::getOptions(uint8_t options[4]) {
  MyServer::getOptions(options);
  if (allowOldNames) options[0] = 0;
}

bool FaultServer::setFileInfo(const std::string& path, const FileInfo& info) {
  return !failSetFileInfo && MyServer::setFileInfo(path, info);
}

bool FaultServer::removeHostFile(const std::string& path) {
  return !removeNothing && MyServer::removeHostFile(path);
}

int FaultServer::replaceHostFile(const std::string& path, const uint8_t* data, uint32_t length,
                                 std::FILE* source) {
  if (replaceError != 0) return replaceError;
  return MyServer::replaceHostFile(path, data, length, source);
}

FaultServer& FaultRig::server() {
  if (!server_) server_ = std::make_unique<FaultServer>(files.settings, link_);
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
  server().serveRequest();
  std::vector<Reply> replies;
  while (transport_.available()) replies.push_back(client_.readReply());
  return replies;
}

}  // namespace oxbel::test::files_test
