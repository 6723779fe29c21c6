/*
 * Turns replies into short texts for comparison and for failure messages. describe asks a reply
 * what it is and passes its value to the same builders that tests use for expected texts, so both
 * sides of a check are formatted by the same code.
 */
#include "tests/support/Replies.h"

#include <gtest/gtest.h>

#include <cstdio>

#include "tests/support/Files.h"

namespace oxbel {

// Must stay in the namespace of Reply, where GoogleTest finds it by argument-dependent lookup.
void PrintTo(const Reply& reply, std::ostream* out) { *out << test::describe(reply); }

}  // namespace oxbel

namespace oxbel::test {

namespace {

std::string hexOf(const std::vector<uint8_t>& bytes) {
  std::string text;
  // Exactly enough for a space, two hex digits and the terminating null.
  char digits[4];
  for (uint8_t b : bytes) {
    std::snprintf(digits, sizeof digits, " %02x", b);
    text += digits;
  }
  return text;
}

}  // namespace

std::string describe(const Reply& reply) {
  if (reply.isError()) return errorOf(reply.errorNumber(), reply.errorText());
  if (reply.isText()) return textOf(reply.text());
  if (reply.isEmpty()) return kEmpty;
  if (reply.isByte()) return byteOf(reply.byte());
  // Raw bytes are the fallback, for a reply that none of the tests above recognises.
  return dataOf(reply.data);
}

std::string describe(const std::vector<Reply>& replies) {
  std::string text;
  for (const Reply& reply : replies) {
    if (!text.empty()) text += " | ";
    text += describe(reply);
  }
  return text;
}

std::string dataOf(const std::vector<uint8_t>& bytes) {
  // 32 bytes are still listed; 33 give "data[33]", which compares the length and not the contents.
  if (bytes.size() > 32) return "data[" + std::to_string(bytes.size()) + "]";
  return "data" + hexOf(bytes);
}

std::string wordData(const std::vector<uint32_t>& words) { return dataOf(wordsOf(words)); }

std::string errorOf(const AcornError& error) { return errorOf(error.number, error.text); }

std::string errorOf(uint8_t number, const std::string& text) {
  return "error " + std::to_string(number) + " " + text;
}

std::string byteOf(uint8_t value) { return "byte " + std::to_string(value); }

std::string textOf(const std::string& text) { return "text " + text; }

Reply onlyReply(const std::vector<Reply>& replies) {
  EXPECT_EQ(replies.size(), 1u) << describe(replies);
  // The check above does not stop the test, so an empty list must yield a default Reply rather
  // than index out of range.
  return replies.empty() ? Reply() : replies[0];
}

}  // namespace oxbel::test
