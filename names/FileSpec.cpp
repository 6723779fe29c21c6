// Acorn file specifications, text arguments and the output text of commands.
#include <algorithm>
#include <cstring>

#include "common/AsciiCase.h"
#include "names/TextArguments.h"
#include "server/Server.h"

namespace oxbel {

// The client sends ':D.C.NAME': drive character, directory character, then the name, which may
// be empty and may itself hold "." and wildcards.
void Server::splitFileSpec(const std::string& spec, int& drive, std::string& dir,
                           std::string& name) {
  if (spec.size() >= 5 && spec[0] == ':' && spec[2] == '.' && spec[4] == '.') {
    drive = static_cast<uint8_t>(spec[1]) - '0';
    dir.assign(1, spec[3]);
    name = spec.substr(5);
    return;
  }
  // The client sends no other form; the operator is told, and the request goes on with drive 0
  // and an empty directory and name.
  reportProblem(1, "Old filespec '" + spec + "' !! Shouldn't happen");
  drive = 0;
  dir.clear();
  name.clear();
}

void cutAtTerminator(uint8_t* buffer) {
  while (!isTerminator(*buffer)) ++buffer;
  *buffer = 0;
}

// Only byte 32 counts as a space; tabs stay.
uint8_t* trimSpaces(uint8_t* buffer) {
  while (*buffer == ' ') ++buffer;
  size_t length = std::strlen(reinterpret_cast<const char*>(buffer));
  while (length > 0 && buffer[length - 1] == ' ') --length;
  buffer[length] = 0;
  return buffer;
}

// A text in double quotes: "" inside stands for one double quote, a single closing quote ends
// the text (what follows is dropped), and a missing closing quote is accepted.
uint8_t* unquote(uint8_t* buffer) {
  if (buffer[0] != '"') return buffer;
  uint8_t* text = buffer + 1;
  const uint8_t* from = text;
  uint8_t* to = text;
  while (*from != 0) {
    if (*from == '"') {
      if (from[1] != '"') break;
      ++from;
    }
    *to++ = *from++;
  }
  *to = 0;
  return text;
}

void Server::receiveTextArgument(std::string& text) {
  int length = receiveFrame(blockBuffer_.get(), kBlockBufferSize);
  // A frame may fill the whole buffer; its last byte then gives way to the terminating 0.
  uint32_t end =
      std::min<uint32_t>(static_cast<uint32_t>(std::max(length, 0)), kBlockBufferSize - 1);
  blockBuffer_[end] = 0;
  cutAtTerminator(blockBuffer_.get());
  text = reinterpret_cast<const char*>(unquote(trimSpaces(blockBuffer_.get())));
  noteRequestObject(text);
}

void Server::clearOutput() { outputText_.clear(); }

void Server::appendOutput(const std::string& s) { outputText_ += s; }

void Server::appendOutputLine(const std::string& s) {
  outputText_ += s;
  outputText_ += "\r\n";
}

}  // namespace oxbel
