// The request log: one line for every request served, on the console or appended to a file,
// shared by the servers of every link.
#pragma once

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <ctime>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

namespace oxbel {

class RequestLog {
 public:
  // Lines go to standard output.
  RequestLog();
  // Lines are appended to the file at path, which is created when missing. Null, with error
  // holding the system's reason, when it cannot be opened.
  static std::unique_ptr<RequestLog> appendingTo(const std::string& path, std::string& error);
  ~RequestLog();
  RequestLog(const RequestLog&) = delete;
  RequestLog& operator=(const RequestLog&) = delete;

  // Writes one line: the time when, to the millisecond, then text, shown printable. A file is
  // written in blocks; each serving loop flushes it whenever its link is idle, so that a line is
  // on the disc as soon as the requests pause.
  void write(std::string_view text, std::chrono::system_clock::time_point when);
  // Puts what has been written so far into the file.
  void flush();

 private:
  explicit RequestLog(std::FILE* file) : file_(file) {}

  std::mutex mutex_;
  std::FILE* file_ = nullptr;  // null: the console
  bool unflushed_ = false;
  // The date and time to the second of the last line, kept while the second lasts.
  std::time_t second_ = -1;
  char secondText_[32] = {};
  size_t secondLength_ = 0;
};

// Appends the name of the request whose first frame is frame, with its function where it has
// one: "OSFILE save", "OSBGET", "*INFO", "open session". length is the frame's length.
void appendRequestName(std::string& text, const uint8_t* frame, int length);

// Appends value in decimal.
void appendNumber(std::string& text, uint32_t value);

}  // namespace oxbel
