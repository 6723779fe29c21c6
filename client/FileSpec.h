// File specifications as a user types them, made into the canonical form that the server
// expects (":D.C.NAME").
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>

#include "common/Protocol.h"

namespace oxbel {

// An error as the BBC reports it: an Acorn error number and its text. Error replies from the
// server become one, and so do the mistakes the client finds itself.
class CommandError : public std::runtime_error {
 public:
  CommandError(uint8_t number, const std::string& text)
      : std::runtime_error(text), number_(number) {}
  explicit CommandError(const AcornError& error) : CommandError(error.number, error.text) {}
  uint8_t number() const { return number_; }

 private:
  uint8_t number_;
};

// Makes typed canonical: ":0.$.ELITE" stays, "$.ELITE" gains the current drive, "ELITE" the
// current drive and directory. Wildcards pass unchanged. Throws CommandError 204 "Bad
// filename" for an empty name or one holding a byte the server would take for the end of the
// text (a control byte or one of 128 and above), 205 "Bad drive" for a drive other than 0 to 7,
// 206 "Bad dir" for a directory character "." or ":".
std::string canonicalFileSpec(const std::string& typed, int drive, char directory);

// A drive and a directory, as *DIR and *LIB take them.
struct DirectorySpec {
  int drive = 0;
  char directory = '$';
};

// The directory typed: ":D.C", ":D" (directory $ of drive D), "C" (of the drive given) or
// nothing (directory $ of the drive given). Throws CommandError 205 "Bad drive" for a drive
// other than 0 to 7, 206 "Bad dir" for a directory that is not one printable character other
// than ".", ":", "*", "#" and '"'.
DirectorySpec directorySpec(const std::string& typed, int drive);

}  // namespace oxbel
