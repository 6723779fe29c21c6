/*
 * Reads a file's sidecar back into a FileInfo and picks apart replies of one frame, recording a
 * wrong size or count as a test failure while the calling test carries on.
 */
#include "tests/commands/CommandRig.h"

#include "common/ByteOrder.h"

namespace oxbel::test {

FileInfo sidecarOf(const std::string& path) {
  FileInfo info;
  Bytes bytes = readFile(path + ".lea");
  EXPECT_EQ(bytes.size(), 12u) << path;
  // The check above does not stop the function, so this makes the three word reads below stay
  // inside the buffer.
  bytes.resize(12);
  info.load = getWord(bytes.data() + 4 * 0);
  info.exec = getWord(bytes.data() + 4 * 1);
  info.attributes = getWord(bytes.data() + 4 * 2);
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
