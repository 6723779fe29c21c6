#include "app/Configuration.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <string_view>

#include "common/AsciiCase.h"
#include "common/Diagnostics.h"
#include "link/LinkDevice.h"

namespace oxbel {
namespace {

// White space as the C locale has it: what separates words on a line.
bool isSpace(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

std::string_view skipSpace(std::string_view text) {
  size_t i = 0;
  while (i < text.size() && isSpace(text[i])) ++i;
  return text.substr(i);
}

// Removes leading and trailing space characters only; tabs stay part of the value.
std::string trimSpaces(std::string_view text) {
  size_t first = text.find_first_not_of(' ');
  if (first == std::string_view::npos) return {};
  size_t last = text.find_last_not_of(' ');
  return std::string(text.substr(first, last - first + 1));
}

int digitValue(char c, int base) {
  int value = -1;
  if (c >= '0' && c <= '9') value = c - '0';
  if (c >= 'a' && c <= 'f') value = c - 'a' + 10;
  if (c >= 'A' && c <= 'F') value = c - 'A' + 10;
  return value < base ? value : -1;
}

enum class NumberResult { kNone, kValue, kOutOfRange };

// Reads a number the way a C++ stream does with the base set: white space is skipped, an
// optional sign may lead, and in hexadecimal an optional "0x" or "0X" prefix (so "0x378" reads
// as 378 hex); the digits end at the first character that is not one, which is left in text
// for the trailing-characters check ("378#" is 378 followed by "#"). Unlike a stream, a value
// too large for 32 bits counts as a number out of range rather than as no number.
NumberResult readNumber(std::string_view& text, int base, int64_t& value) {
  std::string_view rest = skipSpace(text);
  bool negative = false;
  if (!rest.empty() && (rest[0] == '+' || rest[0] == '-')) {
    negative = rest[0] == '-';
    rest.remove_prefix(1);
  }
  if (base == 16 && rest.size() > 2 && rest[0] == '0' && (rest[1] == 'x' || rest[1] == 'X') &&
      digitValue(rest[2], 16) >= 0) {
    rest.remove_prefix(2);
  }
  size_t digits = 0;
  bool tooLarge = false;
  value = 0;
  while (digits < rest.size() && digitValue(rest[digits], base) >= 0) {
    value = value * base + digitValue(rest[digits], base);
    if (value > INT32_MAX) {
      tooLarge = true;
      value = INT32_MAX;
    }
    ++digits;
  }
  if (digits == 0) return NumberResult::kNone;
  text = rest.substr(digits);
  if (negative) value = -value;
  return tooLarge ? NumberResult::kOutOfRange : NumberResult::kValue;
}

// The fewest characters a web console's token may have.
constexpr size_t kShortestToken = 16;

// The keywords the file may hold, for the hint of a keyword that differs only in letter case.
constexpr const char* kKeywords[] = {"LinkPort",   "QFSFSNr",       "LinkTimeout", "VolumePath",
                                     "QuickyPath", "DefaultVolume", "LinkDevice",  "LogRequests",
                                     "WebConsole", "WebToken",      "WebOrigin",   "MmbFile"};

// Keywords are compared exactly, letter case included; a key that matches one but for letter
// case is named with the keyword it was probably meant to be. An error never repeats a value: a
// key that runs on from a keyword ("WebToken=...") is named by the keyword alone, and any
// other key only when it could be a keyword, letters alone and shorter than a token may be.
std::string unknownKeyword(const std::string& key) {
  for (const char* keyword : kKeywords) {
    const std::string word = keyword;
    if (equalIgnoringCase(key, word))
      return "unknown keyword '" + key + "'; did you mean '" + word + "'?";
    if (key.size() > word.size() && equalIgnoringCase(key.substr(0, word.size()), word))
      return "unknown keyword: a space must follow '" + word + "'";
  }
  const bool letters = std::all_of(key.begin(), key.end(), [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
  });
  if (letters && key.size() < kShortestToken) return "unknown keyword '" + key + "'";
  return "unknown keyword (not shown, in case it holds a secret)";
}

// Why a link device names none, as the device parser said, with the forms there are when it is
// none of them; keyword names the line's keyword.
std::string linkDeviceProblem(const char* keyword, const std::string& reason) {
  if (reason == "unknown link device")
    return std::string(keyword) + ": not one of lpt, ppdev:PATH, tcp:HOST:PORT or " +
           "serial:PATH[:BAUD][:rtscts]";
  return std::string(keyword) + ": " + reason;
}

}  // namespace

void reportConfigError(const std::string& fileName, int lineNumber, const std::string& text) {
  Make_String::Builder& builder = programMessage();
  Make_String::restart(builder.target);
  builder.target << "error in line " << lineNumber << " of '" << fileName << "' :";
  std::fflush(stdout);
  std::fputs(wrapText(currentMessagePrefix(), Make_String::take(builder.buffer), 80).c_str(),
             stderr);
  fatalError(text);
}

void readConfiguration(const std::string& fileName, ProgramSettings& settings) {
  // Read whole and in binary: line ends are found here, not by the library.
  std::FILE* file = std::fopen(fileName.c_str(), "rb");
  if (file == nullptr) fileOpenError(fileName);
  std::string content;
  char chunk[4096];
  size_t got;
  while ((got = std::fread(chunk, 1, sizeof chunk, file)) > 0) content.append(chunk, got);
  bool failed = std::ferror(file) != 0;
  std::fclose(file);
  // A file that opens but cannot be read (a directory, say) is no configuration either.
  if (failed) fileOpenError(fileName);

  int lineNumber = 0;
  int webConsoleLine = 0;
  size_t lineStart = 0;
  while (lineStart < content.size()) {
    ++lineNumber;
    size_t lineEnd = content.find('\n', lineStart);
    bool endedByNewline = lineEnd != std::string::npos;
    if (!endedByNewline) lineEnd = content.size();
    std::string_view line(content.data() + lineStart, lineEnd - lineStart);
    lineStart = endedByNewline ? lineEnd + 1 : content.size();
    if (endedByNewline && !line.empty() && line.back() == '\r') line.remove_suffix(1);

    auto fail = [&](const std::string& text) { reportConfigError(fileName, lineNumber, text); };

    std::string_view rest = skipSpace(line);
    size_t keyLength = 0;
    while (keyLength < rest.size() && !isSpace(rest[keyLength])) ++keyLength;
    std::string key(rest.substr(0, keyLength));
    rest.remove_prefix(keyLength);
    if (key.empty() || key[0] == '#') continue;

    int64_t number = 0;
    if (key == "LinkPort") {
      NumberResult result = readNumber(rest, 16, number);
      if (result == NumberResult::kNone) fail("bad value");
      if (result == NumberResult::kOutOfRange ||
          (number != 0x278 && number != 0x378 && number != 0x3BC))
        fail("port must be (hex) 278, 378 or 3BC");
      settings.linkPortBase = static_cast<int32_t>(number);
    } else if (key == "QFSFSNr") {
      NumberResult result = readNumber(rest, 10, number);
      if (result == NumberResult::kNone) fail("bad value");
      if (result == NumberResult::kOutOfRange || number < 1 || number > 255)
        fail("number must be in range [1..255]");
      settings.fsNumber = static_cast<int32_t>(number);
    } else if (key == "LinkTimeout") {
      NumberResult result = readNumber(rest, 10, number);
      if (result == NumberResult::kNone) fail("bad value");
      if (result == NumberResult::kOutOfRange || number < 1 || number > 3600)
        fail("number must be in range [1..3600]");
      settings.linkTimeout = static_cast<int32_t>(number);
    } else if (key == "WebOrigin") {
      // SCHEME://HOST[:PORT] as a browser sends it in Origin, without a path.
      std::string value = trimSpaces(rest);
      if (!value.empty() && value.back() == '/') value.pop_back();
      const size_t colon = value.find("://");
      const std::string scheme = value.substr(0, colon == std::string::npos ? 0 : colon);
      const std::string authority = colon == std::string::npos ? "" : value.substr(colon + 3);
      LinkDevice device;
      std::string reason;
      const bool hasPort =
          !authority.empty() && authority.back() != ']' && authority.find(':') != std::string::npos;
      if ((scheme != "http" && scheme != "https") ||
          authority.find_first_of("/@?#\\") != std::string::npos ||
          !parseLinkDevice("tcp:" + authority + (hasPort ? "" : ":0"), device, reason))
        fail("WebOrigin: an origin is http:// or https://, a host and an optional port");
      settings.webOrigins.push_back(value);
      rest = {};
    } else if (key == "WebConsole" || key == "WebToken") {
      std::string value = trimSpaces(rest);
      if (value.empty()) fail("bad value");
      if (key == "WebConsole") {
        // HOST:PORT as a tcp link device takes it, with the same reasons for a bad one.
        LinkDevice device;
        std::string reason;
        if (!parseLinkDevice("tcp:" + value, device, reason))
          fail(linkDeviceProblem("WebConsole", reason));
        settings.webConsole = value;
        webConsoleLine = lineNumber;
      } else {
        // The secret itself is never repeated, not even in an error; one short enough to be
        // guessed is refused.
        if (value.size() < kShortestToken)
          fail("WebToken: a token needs at least " + std::to_string(kShortestToken) +
               " characters; make one with: head -c 18 /dev/urandom | base64");
        settings.webToken = value;
      }
      rest = {};
    } else if (key == "VolumePath" || key == "QuickyPath" || key == "DefaultVolume" ||
               key == "LinkDevice" || key == "LogRequests" || key == "MmbFile") {
      std::string value = trimSpaces(rest);
      if (value.empty()) fail("bad value");
      LinkDevice device;
      std::string reason;
      if (key == "LinkDevice" && !parseLinkDevice(value, device, reason))
        fail(linkDeviceProblem("LinkDevice", reason));
      if (key == "VolumePath") settings.volumesPath = value;
      if (key == "QuickyPath") settings.quickyPath = value;
      if (key == "DefaultVolume") settings.defaultVolumeName = value;
      if (key == "LinkDevice") {
        // Each line is one more link; the same device twice would be one link opened twice.
        // Port 0 picks a free port each time, so those lines are links of their own.
        bool anyPort = device.kind == LinkDevice::Kind::kTcp && std::stoi(device.port) == 0;
        for (const std::string& given : settings.linkDevices)
          if (given == value && !anyPort) fail("link device given twice");
        settings.linkDevices.push_back(value);
        settings.linkDevice = settings.linkDevices.front();
      }
      if (key == "LogRequests") settings.logRequests = value;
      if (key == "MmbFile") {
        if (value.size() < 5 || lowerAsciiString(value.substr(value.size() - 4)) != ".mmb")
          fail("MmbFile: the path of an MMB file ends in .mmb");
        settings.mmbFiles.push_back(value);
      }
      rest = {};
    } else {
      fail(unknownKeyword(key));
    }
    if (!skipSpace(rest).empty()) fail("trailing characters");
  }
  // The token may come on any line, so the address is judged once the whole file is read: any
  // address other than loopback lets other machines in, and they must give the token.
  if (!settings.webConsole.empty() && settings.webToken.empty()) {
    LinkDevice device;
    std::string reason;
    parseLinkDevice("tcp:" + settings.webConsole, device, reason);
    if (!isLoopbackHost(device.host))
      reportConfigError(fileName, webConsoleLine,
                        "WebConsole: an address other than loopback needs a WebToken line");
  }
}

}  // namespace oxbel
