// The community's .inf sidecars: one text line beside a data file, giving its Acorn name, load
// and execution addresses and more. Reading takes every dialect in use; writing makes one of two
// lines. Both are pure functions over bytes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace oxbel::inf {

struct Record {
  std::string acornName;  // 'D.NAME', "$" when the sidecar gives no directory
  uint32_t load = 0;
  uint32_t exec = 0;
  bool hasLength = false;
  uint32_t length = 0;
  bool locked = false;
  bool hasCrc = false;
  uint16_t crc = 0;
  int bootOption = -1;  // OPT4= or OPT=, 0 to 3; -1 when absent
};

struct Reading {
  bool empty = false;              // 0 bytes, or nothing but blanks: no sidecar
  std::string problem;             // why the sidecar cannot be used; empty when it can
  std::vector<std::string> notes;  // fields passed over
  Record record;
};

// Reads the first line of a sidecar (ended by LF, CR, CR LF or LF CR).
Reading read(const uint8_t* data, size_t size);

// CRC-16/XMODEM: polynomial 0x1021, initial 0, no reflection.
uint16_t crc16(const uint8_t* data, size_t size);

enum class Style { kStandard, kTubeHost };

// One sidecar line, ended by LF. standard: 'D.NAME LLLLLLLL EEEEEEEE SSSSSSSS[ Locked]';
// tubehost: 'D.NAME LLLLLL EEEEEE Locked CRC=XXXX' with "  " in place of Locked when unlocked.
std::string write(Style style, const std::string& acornName, uint32_t load, uint32_t exec,
                  uint32_t length, bool locked, uint16_t crc);

// The host file name that export gives an Acorn name: the name itself, with what Windows, FAT
// and SMB shares cannot hold written as "#xx" (two upper-case hex digits): the characters
// / \ : * ? " < > |, the control bytes, a leading ".", a final space or ".", and the "." of a
// final ".inf". Import takes the name from the sidecar, so the escapes never need undoing.
std::string hostNameOf(const std::string& acornName);

}  // namespace oxbel::inf
