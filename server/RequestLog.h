// The request log: one line for every request served, on the console or appended to a file,
// shared by the servers of every link.
#pragma once

#include <atomic>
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

#include "server/RequestRecord.h"

namespace oxbel {

class RequestLog {
 public:
  // Lines go to standard output.
  RequestLog();
  // Lines are appended to the file at path, which is created when missing. It must be a regular
  // file or a character device (a terminal, /dev/null): a FIFO or a socket could hold up the
  // start or the server, and is refused. Null, with error holding the reason, when it cannot be
  // opened or is refused. Opening never waits.
  static std::unique_ptr<RequestLog> appendingTo(const std::string& path, std::string& error);
  // Stops the log as stop does, then waits for the writer thread however long it takes.
  ~RequestLog();
  RequestLog(const RequestLog&) = delete;
  RequestLog& operator=(const RequestLog&) = delete;

  // The queue of one serving loop: a fixed ring of raw records that the loop fills and the
  // writer thread empties, neither waiting for the other while there is room. The loop gathers
  // records in a small batch of its own and copies it into the ring when it is full or when the
  // loop posts or flushes. Records are copied in and out whole; nothing is allocated per request.
  class Queue;
  // A queue for the requests of the link named link, which stays the log's until the queue is
  // closed and emptied. Null on the console, which takes no queue.
  std::shared_ptr<Queue> openQueue(const std::string& link);
  // No more requests come through queue; the log writes what it holds and then forgets it.
  static void close(Queue& queue);

  // Logs one request as one line: the time it started, to the millisecond, then the link, the
  // request, what it names, the outcome, the bytes each way and the time taken, shown
  // printable. On the console (queue null) the line is written at once. A file is written by a
  // thread of the log's own, so that the serving loops only copy their records into their
  // queues; each serving loop posts its queue whenever its link is idle, so that a line is in
  // the file as soon as the requests pause. A full queue holds up its serving loop until the
  // writer has made room, so that no line is dropped while serving; once the program is to stop
  // (a key, a signal, or stop), it waits no longer than the stop's time, and what does not fit
  // then is lost and counted.
  void add(const RequestRecord& record, Queue* queue, const std::string& link);
  // Hands the requests added through queue to the writer and asks for them to be written now,
  // without waiting for the writing.
  void post(Queue& queue);
  // Posts queue and returns once every request added through it is in the file, or when the
  // program is to stop, or after kStopTime.
  void flush(Queue& queue);
  // Appends the line of record, as add would write it for link, to line. For a reader of the
  // records other than the log (the web console); a log used this way is used for nothing else.
  void formatLine(const RequestRecord& record, const std::string& link, std::string& line) {
    RequestRecord::Header header = record.header;
    header.items = static_cast<uint32_t>(record.items.size());
    format(header, record.items.data(), link, line);
  }
  // True for a file: requests go through queues.
  bool writesInBlocks() const { return fd_ >= 0; }

  // How long the writer is given, once the program is to stop, to write what it holds.
  static constexpr std::chrono::seconds kStopTime{2};
  // From now on nothing waits for the log longer than kStopTime from this call; the fatal-error
  // path calls it before it posts, so that a stuck log holds up no write-back.
  void beginStop();
  // Gives the writer until kStopTime after the stop began to write what has been posted, then
  // drops the rest, saying on the console how many lines were lost. True once the writer has
  // ended; false when it is held in the system past that time (a disc that does not answer),
  // in which case the log must not be destroyed: the process is to end with the writer in it.
  bool stop();

 private:
  RequestLog(int fd, std::string path);
  // The writer thread: writes the queued records, in blocks.
  void writeEntries();
  // Writes the records of queue up to its head to the file; false when it held none.
  bool drain(Queue& queue, std::string& block);
  // Writes block, holding lines lines, to the file, waiting while a device takes no more. The
  // lines count as done with once written, or once they are lost to a failed write (reported);
  // they stay unwritten when the stop leaves no more time.
  void writeBlock(Queue& queue, std::string& block, uint64_t& lines);
  // A write that failed with error lost lines lines: said on the console the first time, then
  // at most once a minute while writes keep failing.
  void noteFailure(int error, uint64_t lines);
  // A write went through: ends a run of failures, saying so.
  void noteWritten();
  // Copies the batch of queue into its ring, or the one record in header and items when
  // header is given; the serving loop's own.
  void publish(Queue& queue, const RequestRecord::Header* header = nullptr,
               const char* items = nullptr);
  // Holds up the serving loop of queue until its writer has emptied it up to tail; false when
  // the stop came and its time ran out first.
  bool waitForRoom(Queue& queue, uint64_t tail);
  // The end of the stop's time, set when a stop is first seen; under mutex_.
  std::chrono::steady_clock::time_point stopDeadline();
  // Wakes the writer.
  void wake();
  // Appends the line of the request in header and items, with its newline.
  void format(const RequestRecord::Header& header, const char* items, const std::string& link,
              std::string& line);

  int fd_ = -1;  // -1: the console
  const std::string path_;
  std::atomic<bool> wakeWanted_{false};
  // Set when the stop's time has run out: the writer writes nothing more and ends.
  std::atomic<bool> abandoned_{false};
  std::mutex mutex_;  // guards what follows
  std::condition_variable work_;
  std::condition_variable written_;
  std::condition_variable room_;
  std::condition_variable ended_;
  std::vector<std::shared_ptr<Queue>> queues_;
  bool flushWanted_ = false;
  bool stopping_ = false;  // the writer is to write what it holds and end
  bool stopSeen_ = false;
  std::chrono::steady_clock::time_point stopDeadline_;
  bool writerEnded_ = false;
  bool stopped_ = false;  // stop has run
  // Lines of queues that were forgotten before all their lines were written.
  uint64_t forgottenLines_ = 0;
  std::thread writer_;
  // Of the writer (or, on the console, under mutex_): the date and time to the second of the
  // last line, kept while the second lasts, and the texts of the line being built.
  std::time_t second_ = -1;
  char secondText_[32] = {};
  size_t secondLength_ = 0;
  std::string record_;
  // The name of the last request formatted, and its code and function byte.
  std::string name_;
  int nameCode_ = -1;
  // Of the writer: the current run of failed writes, the lines it has lost, the count last
  // shown on the console and when.
  bool failing_ = false;
  int failure_ = 0;
  uint64_t failedLines_ = 0;
  uint64_t shownLines_ = 0;
  std::chrono::steady_clock::time_point shownAt_;
};

}  // namespace oxbel
