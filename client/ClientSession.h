// A session of the BBC's side of the link, as oxbel-client keeps it: the position the BBC
// keeps for itself, and the replies a request is answered with, checked as they come.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "client/Client.h"
#include "client/FileSpec.h"
#include "common/Diagnostics.h"
#include "common/Protocol.h"

namespace oxbel {

constexpr uint8_t kClientVersion = 240;

class ClientSession {
 public:
  using Bytes = std::vector<uint8_t>;

  explicit ClientSession(ClientTransport& transport) : client_(transport) {}

  // The drives and directories the BBC keeps for itself: a new session starts on drive 0,
  // directory $, for both.
  struct Position {
    int drive = 0;
    char directory = '$';
    int libraryDrive = 0;
    char libraryDirectory = '$';
  };

  void open() {
    client_.sendFrame(Bytes{request::kOpenSession, kClientVersion});
    Reply reply = next();
    if (!reply.isByte()) unexpected(reply, "the session reply");
    position_ = {};
  }

  const Position& position() const { return position_; }

  // Moves to position and tells the server, as the BBC does after *DRIVE, *DIR and *LIB, so
  // that its catalogue heading and its listings agree with the names the client sends.
  void moveTo(const Position& position) {
    client_.sendFrame(Bytes{request::kRestoreSession, static_cast<uint8_t>(position.drive),
                            static_cast<uint8_t>(position.directory),
                            static_cast<uint8_t>(position.libraryDrive),
                            static_cast<uint8_t>(position.libraryDirectory)});
    Reply reply = next();
    if (!reply.isByte()) unexpected(reply, "the boot option of the drive");
    position_ = position;
  }

  std::string spec(const std::string& typed) const {
    return canonicalFileSpec(typed, position_.drive, position_.directory);
  }

  Client& client() { return client_; }

  // The next reply; an error reply becomes a CommandError.
  Reply next() {
    Reply reply = client_.readReply();
    if (reply.isError()) throw CommandError(reply.errorNumber(), reply.errorText());
    return reply;
  }

  void expectEmpty() {
    Reply reply = next();
    if (!reply.isEmpty()) unexpected(reply, "an empty reply");
  }

  // A text reply, with its CR LF line ends as the host's.
  std::string takeText() {
    Reply reply = next();
    if (!reply.isText()) unexpected(reply, "a text reply");
    std::string text;
    text.reserve(reply.data.size());
    for (size_t i = 0; i < reply.data.size(); ++i) {
      char c = static_cast<char>(reply.data[i]);
      if (c == '\r' && i + 1 < reply.data.size() && reply.data[i + 1] == '\n') continue;
      text += c;
    }
    return text;
  }

  // A text reply as the console shows text from outside: a byte outside 32 to 126 as \xNN,
  // so that names from a disc image cannot move the cursor or ring the bell.
  void showText() { show(printableLines(takeText())); }

  static void show(const std::string& text) { std::fwrite(text.data(), 1, text.size(), stdout); }

  // The catalogue one file a line, not in the BBC's layout.
  bool oneFileALine = false;
  // The highest exit status of the commands so far that did not end the session.
  int status = 0;

  // The catalogue block and the object type of an OSFILE request; the object type. With load,
  // the block's load address (its first word, least significant byte first) goes there.
  uint8_t catalogueAndType(uint32_t* load = nullptr) {
    Reply block = next();
    if (!isData(block) || block.data.size() != 16) unexpected(block, "a catalogue block");
    if (load != nullptr)
      *load = static_cast<uint32_t>(block.data[0] | block.data[1] << 8 | block.data[2] << 16 |
                                    static_cast<uint32_t>(block.data[3]) << 24);
    Reply type = next();
    if (!type.isByte()) unexpected(type, "the object type");
    return type.byte();
  }

  static bool isData(const Reply& reply) {
    return reply.type == kReplyLongData || reply.type >= kReplyShortData;
  }

  [[noreturn]] static void unexpected(const Reply& reply, const char* wanted) {
    char type[8];
    std::snprintf(type, sizeof type, "0x%02X", reply.type);
    throw ClientError(std::string("the server sent a reply of type ") + type + " where " + wanted +
                      " was due");
  }

 private:
  Client client_;
  Position position_;
};

}  // namespace oxbel
