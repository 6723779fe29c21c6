// Small helpers shared by the file request handlers.
#pragma once

#include <cstdint>
#include <string>

#include "server/Server.h"

namespace oxbel::files {

// Stores value at p as a little-endian 32-bit word, the byte order of every word on the link.
inline void putWord(uint8_t* p, uint32_t value) {
  p[0] = static_cast<uint8_t>(value);
  p[1] = static_cast<uint8_t>(value >> 8);
  p[2] = static_cast<uint8_t>(value >> 16);
  p[3] = static_cast<uint8_t>(value >> 24);
}

// Sends an error reply; always true, the result of every check that has answered the request.
inline bool fail(Server& server, uint8_t number, const char* text) {
  server.sendErrorReply(number, text);
  return true;
}

// Writes the metadata sidecar of path. When the host cannot, the operator is told the path, the
// file itself is removed when removeOnFailure is set (a file the request has just made must not
// outlive its error reply), and the client gets the reply of failHost for a write: 204 "Bad
// filename" when the host cannot hold the sidecar's name, 199 "Disc error" otherwise. The result
// is then true.
bool setFileInfoOrFail(Server& server, const std::string& path, const FileInfo& info,
                       bool removeOnFailure = false);

// Sends the reply of failHost (199 "Disc error") after telling the operator what ("read" or
// "delete") could not be done with path, and why.
bool failHostOperation(Server& server, const std::string& what, const std::string& path,
                       HostResult failure);

}  // namespace oxbel::files
