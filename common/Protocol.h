// The vocabulary of the link protocol, shared by the server and the client side: the request
// codes (the first byte of a request's first frame), the reply types (the type byte of a reply
// frame), the function codes of the MOS file requests (the request's second byte, the A
// register on the BBC), and the errors that the server answers with.
#pragma once

#include <cstdint>

namespace oxbel {

// Request codes. Any other code is ignored without a reply.
namespace request {
constexpr uint8_t kOSFILE = 8;
constexpr uint8_t kOSARGS = 9;
constexpr uint8_t kOSBGET = 10;
constexpr uint8_t kOSBPUT = 11;
constexpr uint8_t kOSGBPB = 12;
constexpr uint8_t kOSFIND = 13;
constexpr uint8_t kOSFSC = 41;
constexpr uint8_t kAccess = 128;
constexpr uint8_t kCopy = 129;
constexpr uint8_t kCount = 130;
constexpr uint8_t kEx = 131;
constexpr uint8_t kInfo = 132;
constexpr uint8_t kOpen = 133;
constexpr uint8_t kRename = 134;
constexpr uint8_t kVol = 135;
constexpr uint8_t kVols = 136;
constexpr uint8_t kCommandList = 251;
constexpr uint8_t kErrorText = 252;
constexpr uint8_t kReadSession = 253;
constexpr uint8_t kRestoreSession = 254;
constexpr uint8_t kOpenSession = 255;
}  // namespace request

// Reply types. A short data reply of n bytes (n up to 127) has the type kReplyShortData + n
// and no length field; kReplyEmpty and kReplyByte are its cases n = 0 and n = 1.
constexpr uint8_t kReplyLongData = 0x00;  // three length bytes, 128 to 16 777 215 data bytes
constexpr uint8_t kReplyText = 0x01;      // two length bytes: command output text
constexpr uint8_t kReplyError = 0x02;     // one length byte: number, text, zero byte
constexpr uint8_t kReplyShortData = 0x80;
constexpr uint8_t kReplyEmpty = 0x80;
constexpr uint8_t kReplyByte = 0x81;
constexpr uint32_t kMaxShortData = 127;

// OSFILE function codes. Codes 8 to 254 have no meaning.
namespace osfile {
constexpr int kSave = 0;
constexpr int kWriteInfo = 1;  // load, exec and attributes
constexpr int kWriteLoad = 2;
constexpr int kWriteExec = 3;
constexpr int kWriteAttributes = 4;
constexpr int kReadInfo = 5;
constexpr int kDelete = 6;
constexpr int kCreate = 7;
constexpr int kLoad = 255;
}  // namespace osfile

// OSFIND function codes: the top two bits of A give the mode of an open; with both clear the
// request closes the channel (0: every channel).
namespace osfind {
constexpr int kModeShift = 6;
constexpr int kClose = 0;
constexpr int kInput = 1;   // 0x40: open for reading; a missing file opens nothing
constexpr int kOutput = 2;  // 0x80: open a new, empty file for writing
constexpr int kUpdate = 3;  // 0xC0: open for reading and writing; a missing file opens nothing
}  // namespace osfind

// OSARGS function codes, on an open channel.
namespace osargs {
constexpr int kReadPointer = 0;
constexpr int kWritePointer = 1;
constexpr int kReadExtent = 2;
constexpr int kWriteExtent = 3;
constexpr int kFlush = 255;  // write back the channel, or every channel for handle 0
}  // namespace osargs

// OSGBPB function codes.
namespace osgbpb {
constexpr int kWriteAt = 1;  // write at the given pointer
constexpr int kWrite = 2;    // write at the channel's pointer
constexpr int kReadAt = 3;   // read at the given pointer
constexpr int kRead = 4;     // read at the channel's pointer
constexpr int kReadTitle = 5;
constexpr int kReadDirectory = 6;
constexpr int kReadLibrary = 7;
constexpr int kReadNames = 8;
}  // namespace osgbpb

// OSFSC function codes, and the options of kOption (the X register).
namespace osfsc {
constexpr int kOption = 0;
constexpr int kEndOfFile = 1;
constexpr int kCatalogue = 5;
constexpr int kOptionBoot = 4;    // *OPT 4,Y: the boot option of the current drive
constexpr int kOptionScheme = 9;  // *OPT 9,Y: the name translation scheme
}  // namespace osfsc

// One error the server answers with: its Acorn error number and its text. Numbers and texts
// are not one-to-one: 191 and 214 each carry several texts.
struct AcornError {
  uint8_t number;
  const char* text;
};

constexpr AcornError kCatFull{190, "Cat full"};
constexpr AcornError kCantExtend{191, "Can't extend"};
constexpr AcornError kCantBuffer{191, "Can't buffer"};
constexpr AcornError kTooManyOpen{192, "Too many open"};
constexpr AcornError kReadOnly{193, "Read only"};
constexpr AcornError kOpen{194, "Open"};
constexpr AcornError kLocked{195, "Locked"};
constexpr AcornError kExists{196, "Exists"};
constexpr AcornError kTooBig{198, "Too big (16 MB limit)"};
constexpr AcornError kDiscFull{198, "Disc full"};
constexpr AcornError kDiscError{199, "Disc error"};
constexpr AcornError kUnsupportedScheme{203, "Unsupported scheme"};
constexpr AcornError kBadFilename{204, "Bad filename"};
constexpr AcornError kBadDrive{205, "Bad drive"};
constexpr AcornError kBadDir{206, "Bad dir"};
constexpr AcornError kBadAttribute{207, "Bad attribute"};
constexpr AcornError kNotFound{214, "Not found"};
constexpr AcornError kCantOpenInput{214, "Can't open input file"};
constexpr AcornError kCantOpenOutput{214, "Can't open output file"};
constexpr AcornError kChannel{222, "Channel"};
constexpr AcornError kEOF{223, "EOF"};
// Texts the client asks for by number (the error text request) and never gets as a reply to
// another request.
constexpr AcornError kEscape{17, "Escape"};
constexpr AcornError kSyntax{220, "Syntax: "};  // followed by the command's syntax text
constexpr AcornError kBadAddress{252, "Bad address"};
constexpr AcornError kBadString{253, "Bad string"};

}  // namespace oxbel
