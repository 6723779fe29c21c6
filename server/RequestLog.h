// The request log: one line for every request served, on the console or appended to a file,
// shared by the servers of every link.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <ctime>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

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

  // One served request.
  struct Entry {
    std::chrono::system_clock::time_point started;
    std::chrono::microseconds taken{0};
    std::string link;     // the link as the console names it
    std::string name;     // the request with its function
    std::string object;   // what it names; may be empty
    std::string outcome;  // the replies, the error, or why it was abandoned; empty: no reply
    uint32_t bytesIn = 0;
    uint32_t bytesOut = 0;
  };

  // Logs one request as one line: the time it started, to the millisecond, then the link, the
  // request, what it names, the outcome, the bytes each way and the time taken, shown
  // printable. On the console the line is written at once. A file is written by a thread of the
  // log's own, so that the serving loops only hand their entries over; each serving loop
  // flushes the log whenever its link is idle, so that a line is in the file as soon as the
  // requests pause.
  void add(Entry&& entry);
  // Adds every entry of batch, in order, and empties it.
  void addAll(std::vector<Entry>& batch);
  // True for a file: entries may be handed over in batches.
  bool writesInBlocks() const { return file_ != nullptr; }
  // Returns once every entry added so far is in the file.
  void flush();

 private:
  explicit RequestLog(std::FILE* file);
  // The writer thread: writes the entries handed over, in blocks.
  void writeEntries();
  // The line of entry, with its newline.
  void format(const Entry& entry, std::string& line);

  std::FILE* file_ = nullptr;  // null: the console
  std::mutex mutex_;           // guards what follows
  std::condition_variable work_;
  std::condition_variable written_;
  std::vector<Entry> pending_;
  uint64_t added_ = 0;
  uint64_t done_ = 0;  // entries written and flushed
  bool flushWanted_ = false;
  bool stopping_ = false;
  std::thread writer_;
  // Of the writer (or, on the console, under mutex_): the date and time to the second of the
  // last line, kept while the second lasts.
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
