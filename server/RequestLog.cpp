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
  return std::unique_ptr<RequestLog>(new RequestLog(file));
}

RequestLog::~RequestLog() {
  if (file_ != nullptr) std::fclose(file_);
}

void RequestLog::write(const std::string& text) {
  using namespace std::chrono;
  const auto now = system_clock::now();
  const std::time_t seconds = system_clock::to_time_t(now);
  const auto millis = duration_cast<milliseconds>(now.time_since_epoch()).count() % 1000;
  std::lock_guard lock(mutex_);
  if (seconds != second_) {
    std::tm local{};
    localtime_r(&seconds, &local);
    std::strftime(secondText_, sizeof secondText_, "%Y-%m-%d %H:%M:%S", &local);
    second_ = seconds;
  }
  char stamp[40];
  std::snprintf(stamp, sizeof stamp, "%s.%03d ", secondText_, static_cast<int>(millis));
  std::string line = stamp + printable(text);
  if (file_ == nullptr) {
    writeConsoleLine(line);
    return;
  }
  line += '\n';
  std::fputs(line.c_str(), file_);
  unflushed_ = true;
}

void RequestLog::flush() {
  std::lock_guard lock(mutex_);
  if (!unflushed_) return;
  std::fflush(file_);
  unflushed_ = false;
}

namespace {

// The name of function a of a request, or its number.
std::string functionName(int a, std::initializer_list<std::pair<int, const char*>> names) {
  for (const auto& [code, name] : names)
    if (code == a) return name;
  return std::to_string(a);
}

}  // namespace

std::string requestName(const uint8_t* frame, int length) {
  const int a = length > 1 ? frame[1] : 0;
  switch (frame[0]) {
    case request::kOSFILE:
      return "OSFILE " + functionName(a, {{osfile::kSave, "save"},
                                          {osfile::kWriteInfo, "write info"},
                                          {osfile::kWriteLoad, "write load"},
                                          {osfile::kWriteExec, "write exec"},
                                          {osfile::kWriteAttributes, "write attributes"},
                                          {osfile::kReadInfo, "read info"},
                                          {osfile::kDelete, "delete"},
                                          {osfile::kCreate, "create"},
                                          {osfile::kLoad, "load"}});
    case request::kOSARGS:
      return "OSARGS " + functionName(a, {{osargs::kReadPointer, "read pointer"},
                                          {osargs::kWritePointer, "write pointer"},
                                          {osargs::kReadExtent, "read extent"},
                                          {osargs::kWriteExtent, "write extent"},
                                          {osargs::kFlush, "flush"}});
    case request::kOSBGET:
      return "OSBGET";
    case request::kOSBPUT:
      return "OSBPUT";
    case request::kOSGBPB:
      return "OSGBPB " + functionName(a, {{osgbpb::kWriteAt, "write at"},
                                          {osgbpb::kWrite, "write"},
                                          {osgbpb::kReadAt, "read at"},
                                          {osgbpb::kRead, "read"},
                                          {osgbpb::kReadTitle, "read title"},
                                          {osgbpb::kReadDirectory, "read directory"},
                                          {osgbpb::kReadLibrary, "read library"},
                                          {osgbpb::kReadNames, "read names"}});
    case request::kOSFIND:
      return "OSFIND " + functionName(a >> osfind::kModeShift, {{osfind::kClose, "close"},
                                                                {osfind::kInput, "open input"},
                                                                {osfind::kOutput, "open output"},
                                                                {osfind::kUpdate, "open update"}});
    case request::kOSFSC:
      return "OSFSC " + functionName(a, {{osfsc::kOption, "*OPT"},
                                         {osfsc::kEndOfFile, "end of file"},
                                         {osfsc::kCatalogue, "*CAT"}});
    case request::kAccess:
      return "*ACCESS";
    case request::kCopy:
      return "*COPY";
    case request::kCount:
      return "*COUNT";
    case request::kEx:
      return "*EX";
    case request::kInfo:
      return "*INFO";
    case request::kOpen:
      return "*OPEN";
    case request::kRename:
      return "*RENAME";
    case request::kVol:
      return "*VOL";
    case request::kVols:
      return "*VOLS";
    case request::kCommandList:
      return "command list";
    case request::kErrorText:
      return "error text";
    case request::kReadSession:
      return "read session";
    case request::kRestoreSession:
      return "restore session";
    case request::kOpenSession:
      return "open session";
    default:
      return "request " + std::to_string(frame[0]);
  }
}

}  // namespace oxbel
