/*
 * Turns replies into short texts that tests can compare with plain strings, and builds the frames
 * of two kinds of request. Both sides of a comparison share one format: describe hands a reply
 * that is no error, text, empty or byte reply to dataOf, and wordData passes its words through the
 * same dataOf.
 */
#include "tests/files/FilesRig.h"

#include <cstdio>

namespace oxbel::test::files_test {

namespace {

std::string hexOf(const std::vector<uint8_t>& bytes) {
  std::string text;
  // Room for a space, two hex digits and the closing NUL: 0xfe becomes " fe".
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
  // The block comes to 13 bytes: the handle, then three words of four bytes each.
  Bytes block = {handle};
  for (uint8_t b : wordsOf({address, count, pointer})) block.push_back(b);
  return {{12, a}, block};
}

}  // namespace oxbel::test::files_test
