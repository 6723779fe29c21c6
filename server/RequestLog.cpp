#include "server/RequestLog.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <iterator>

#include "common/Diagnostics.h"
#include "common/Protocol.h"

namespace oxbel {

namespace {

bool isPrintable(std::string_view text) {
  for (char c : text)
    if (static_cast<uint8_t>(c) < 32 || static_cast<uint8_t>(c) > 126) return false;
  return true;
}

}  // namespace

RequestLog::RequestLog() = default;

RequestLog::RequestLog(std::FILE* file) : file_(file) {
  writer_ = std::thread([this] { writeEntries(); });
}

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
  if (file_ == nullptr) return;
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  work_.notify_one();
  writer_.join();
  std::fclose(file_);
}

void RequestLog::add(Entry&& entry) {
  if (file_ == nullptr) {
    std::string line;
    std::lock_guard lock(mutex_);
    format(entry, line);
    line.pop_back();
    writeConsoleLine(line);
    return;
  }
  std::lock_guard lock(mutex_);
  pending_.push_back(std::move(entry));
  ++added_;
  // The writer wakes by itself every little while; a large batch wakes it at once.
  if (pending_.size() == 1024) work_.notify_one();
}

void RequestLog::addAll(std::vector<Entry>& batch) {
  if (batch.empty()) return;
  if (file_ == nullptr) {
    for (Entry& entry : batch) add(std::move(entry));
    batch.clear();
    return;
  }
  std::lock_guard lock(mutex_);
  added_ += batch.size();
  if (pending_.empty()) {
    pending_.swap(batch);
  } else {
    std::move(batch.begin(), batch.end(), std::back_inserter(pending_));
    batch.clear();
  }
  if (pending_.size() >= 1024) work_.notify_one();
}

void RequestLog::flush() {
  if (file_ == nullptr) return;
  std::unique_lock lock(mutex_);
  if (done_ == added_) return;
  const uint64_t wanted = added_;
  flushWanted_ = true;
  work_.notify_one();
  written_.wait(lock, [&] { return done_ >= wanted; });
}

void RequestLog::writeEntries() {
  std::vector<Entry> batch;
  std::string line;
  std::unique_lock lock(mutex_);
  for (;;) {
    work_.wait_for(lock, std::chrono::milliseconds(100),
                   [&] { return stopping_ || flushWanted_ || pending_.size() >= 1024; });
    batch.swap(pending_);
    const bool flushing = flushWanted_ || stopping_;
    const bool stop = stopping_;
    flushWanted_ = false;
    lock.unlock();
    for (const Entry& entry : batch) {
      format(entry, line);
      fwrite_unlocked(line.data(), 1, line.size(), file_);
    }
    const size_t count = batch.size();
    batch.clear();
    if (flushing || count == 0) std::fflush(file_);
    lock.lock();
    done_ += count;
    // Whatever came in meanwhile is written before a flush is answered.
    if (flushing && !pending_.empty()) flushWanted_ = true;
    if (!flushWanted_) written_.notify_all();
    if (stop && pending_.empty()) return;
  }
}

void RequestLog::format(const Entry& entry, std::string& line) {
  using namespace std::chrono;
  const std::time_t seconds = system_clock::to_time_t(entry.started);
  const auto millis = duration_cast<milliseconds>(entry.started.time_since_epoch()).count() % 1000;
  if (seconds != second_) {
    std::tm local{};
    localtime_r(&seconds, &local);
    secondLength_ = std::strftime(secondText_, sizeof secondText_, "%Y-%m-%d %H:%M:%S.", &local);
    second_ = seconds;
  }
  line.assign(secondText_, secondLength_);
  line += static_cast<char>('0' + millis / 100);
  line += static_cast<char>('0' + millis / 10 % 10);
  line += static_cast<char>('0' + millis % 10);
  line += ' ';
  const size_t text = line.size();
  line += entry.link;
  line += ' ';
  line += entry.name;
  if (!entry.object.empty()) {
    line += ' ';
    line += entry.object;
  }
  line += " -> ";
  line += entry.outcome.empty() ? "no reply" : entry.outcome;
  line += " (in ";
  appendNumber(line, entry.bytesIn);
  line += ", out ";
  appendNumber(line, entry.bytesOut);
  line += ", ";
  const auto taken = static_cast<uint64_t>(std::max<int64_t>(entry.taken.count(), 0));
  appendNumber(line, static_cast<uint32_t>(taken / 1000));
  line += '.';
  line += static_cast<char>('0' + taken / 100 % 10);
  line += static_cast<char>('0' + taken / 10 % 10);
  line += static_cast<char>('0' + taken % 10);
  line += " ms)";
  if (!isPrintable(std::string_view(line).substr(text)))
    line = line.substr(0, text) + printable(line.substr(text));
  line += '\n';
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
