/*
 * Turns the first two bytes of a request into the words that stand for it in the log. Requests
 * whose second byte selects a function go through the switch, which looks the function up in a
 * short list; for the rest one table is enough, as only the code counts. A code or function that
 * is not listed is shown as a number, so no request is left without a name. Text is appended to
 * what the string holds, so a caller that wants the name alone clears the string first, as
 * RequestLog::format does.
 */
#include "server/RequestNames.h"

#include <initializer_list>

#include "common/Protocol.h"

namespace oxbel {

void appendNumber(std::string& text, uint32_t value) {
  // Ten digits hold the largest value, 4294967295.
  char digits[10];
  char* first = digits + sizeof digits;
  // The digits come out last first, so they are filled in from the end: 37 puts '7' in digits[9],
  // then '3' in digits[8], and the text from there on is appended. The test stands after the body
  // so that 0 still gives one digit.
  do {
    *--first = static_cast<char>('0' + value % 10);
    value /= 10;
  } while (value != 0);
  text.append(first, digits + sizeof digits);
}

namespace {

struct Named {
  int code;
  const char* name;
};

// Appends the name of function a of a request, or its number.
void appendFunction(std::string& text, int a, std::initializer_list<Named> names) {
  text += ' ';
  for (const Named& named : names)
    if (named.code == a) {
      text += named.name;
      return;
    }
  appendNumber(text, static_cast<uint32_t>(a));
}

}  // namespace

void appendRequestName(std::string& text, const uint8_t* frame, int length) {
  // A one-byte frame counts as function 0, as in RequestRecord::nameByFrame, so both give the same
  // name. frame[0] is read whatever length is, so the frame must hold at least one byte.
  const int a = length > 1 ? frame[1] : 0;
  switch (frame[0]) {
    case request::kOSFILE:
      text += "OSFILE";
      return appendFunction(text, a,
                            {{osfile::kSave, "save"},
                             {osfile::kWriteInfo, "write info"},
                             {osfile::kWriteLoad, "write load"},
                             {osfile::kWriteExec, "write exec"},
                             {osfile::kWriteAttributes, "write attributes"},
                             {osfile::kReadInfo, "read info"},
                             {osfile::kDelete, "delete"},
                             {osfile::kCreate, "create"},
                             {osfile::kLoad, "load"}});
    case request::kOSARGS:
      text += "OSARGS";
      return appendFunction(text, a,
                            {{osargs::kReadPointer, "read pointer"},
                             {osargs::kWritePointer, "write pointer"},
                             {osargs::kReadExtent, "read extent"},
                             {osargs::kWriteExtent, "write extent"},
                             {osargs::kFlush, "flush"}});
    case request::kOSGBPB:
      text += "OSGBPB";
      return appendFunction(text, a,
                            {{osgbpb::kWriteAt, "write at"},
                             {osgbpb::kWrite, "write"},
                             {osgbpb::kReadAt, "read at"},
                             {osgbpb::kRead, "read"},
                             {osgbpb::kReadTitle, "read title"},
                             {osgbpb::kReadDirectory, "read directory"},
                             {osgbpb::kReadLibrary, "read library"},
                             {osgbpb::kReadNames, "read names"}});
    case request::kOSFIND:
      text += "OSFIND";
      // The mode sits in the upper bits of the byte. An unlisted mode is shown as its shifted
      // number, not as the whole byte.
      return appendFunction(text, a >> osfind::kModeShift,
                            {{osfind::kClose, "close"},
                             {osfind::kInput, "open input"},
                             {osfind::kOutput, "open output"},
                             {osfind::kUpdate, "open update"}});
    case request::kOSFSC:
      text += "OSFSC";
      return appendFunction(text, a,
                            {{osfsc::kOption, "*OPT"},
                             {osfsc::kEndOfFile, "end of file"},
                             {osfsc::kCatalogue, "*CAT"}});
    default:
      break;
  }
  static const Named kOthers[] = {
      {request::kOSBGET, "OSBGET"},
      {request::kOSBPUT, "OSBPUT"},
      {request::kAccess, "*ACCESS"},
      {request::kCopy, "*COPY"},
      {request::kCount, "*COUNT"},
      {request::kEx, "*EX"},
      {request::kInfo, "*INFO"},
      {request::kOpen, "*OPEN"},
      {request::kRename, "*RENAME"},
      {request::kVol, "*VOL"},
      {request::kVols, "*VOLS"},
      {request::kCommandList, "command list"},
      {request::kErrorText, "error text"},
      {request::kReadSession, "read session"},
      {request::kRestoreSession, "restore session"},
      {request::kOpenSession, "open session"},
  };
  for (const Named& named : kOthers)
    if (named.code == frame[0]) {
      text += named.name;
      return;
    }
  text += "request ";
  appendNumber(text, frame[0]);
}

}  // namespace oxbel
