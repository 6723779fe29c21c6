#include "server/RequestLog.h"

#include <cerrno>
#include <chrono>
#include <cstring>

#include "common/Diagnostics.h"
#include "common/Protocol.h"

namespace oxbel {

RequestLog::RequestLog() = default;

std::unique_ptr<RequestLog> RequestLog::appendingTo(const std::string& path, std::string& error) {
  std::FILE* file = std::fopen(path.c_str(), "ae");
  if (file == nullptr) {
    error = std::strerror(errno);
    return nullptr;
  }
  // Large blocks: a busy link writes a line per request.
  std::setvbuf(file, nullptr, _IOFBF, 1 << 16);
  return std::unique_ptr<RequestLog>(new RequestLog(file));
}

RequestLog::~RequestLog() {
  if (file_ != nullptr) std::fclose(file_);
}

namespace {

bool isPrintable(std::string_view text) {
  for (char c : text)
    if (static_cast<uint8_t>(c) < 32 || static_cast<uint8_t>(c) > 126) return false;
  return true;
}

}  // namespace

void RequestLog::write(std::string_view text, std::chrono::system_clock::time_point when) {
  using namespace std::chrono;
  const std::time_t seconds = system_clock::to_time_t(when);
  const auto millis = duration_cast<milliseconds>(when.time_since_epoch()).count() % 1000;
  std::string shown;
  if (!isPrintable(text)) {
    shown = printable(std::string(text));
    text = shown;
  }
  std::lock_guard lock(mutex_);
  if (seconds != second_) {
    std::tm local{};
    localtime_r(&seconds, &local);
    secondLength_ = std::strftime(secondText_, sizeof secondText_, "%Y-%m-%d %H:%M:%S.", &local);
    second_ = seconds;
  }
  char stamp[40];
  size_t length = secondLength_;
  std::memcpy(stamp, secondText_, length);
  stamp[length++] = static_cast<char>('0' + millis / 100);
  stamp[length++] = static_cast<char>('0' + millis / 10 % 10);
  stamp[length++] = static_cast<char>('0' + millis % 10);
  stamp[length++] = ' ';
  if (file_ == nullptr) {
    writeConsoleLine(std::string(stamp, length) + std::string(text));
    return;
  }
  fwrite_unlocked(stamp, 1, length, file_);
  fwrite_unlocked(text.data(), 1, text.size(), file_);
  fputc_unlocked('\n', file_);
  unflushed_ = true;
}

void RequestLog::flush() {
  std::lock_guard lock(mutex_);
  if (!unflushed_) return;
  std::fflush(file_);
  unflushed_ = false;
}

void appendNumber(std::string& text, uint32_t value) {
  char digits[10];
  char* first = digits + sizeof digits;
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
