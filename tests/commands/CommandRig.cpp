#include "tests/commands/CommandRig.h"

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

}  // namespace oxbel::test
