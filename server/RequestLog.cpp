#include "server/RequestLog.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <iterator>

#include "common/Diagnostics.h"
#include "common/Protocol.h"
#include "link/LinkSettings.h"

namespace oxbel {

namespace {

bool isPrintable(std::string_view text) {
  for (char c : text)
    if (static_cast<uint8_t>(c) < 32 || static_cast<uint8_t>(c) > 126) return false;
  return true;
}

// Each queue's ring: a power of two, room for thousands of records.
constexpr uint64_t kRingBytes = 1 << 18;
// The writer is woken each time this much more has come into a queue, and wakes by itself
// every 100 ms.
constexpr uint64_t kWakeAt = kRingBytes / 8;
static_assert(kRingBytes % kWakeAt == 0);
// Formatted lines go to the file in blocks of about this size.
constexpr size_t kBlock = 1 << 16;
// A serving loop gathers its records in a batch of this size before it copies them into the
// ring at once. The batch stays in the serving core's cache; the ring's memory is read by the
// writer's core too, and a core that writes memory another has read waits for it.
constexpr size_t kBatchBytes = 4096;
const char* const kReplyNames[] = {"empty", "byte", "data", "error", "text"};
// A serving loop held up by a full queue, or a flush, looks for a key or a signal this often;
// so does a writer waiting for a device that takes no more for now.
constexpr std::chrono::milliseconds kLookAgain{50};
// While writes keep failing, the console is told at most this often.
constexpr std::chrono::minutes kFailureShownEvery{1};

// The system's reason for error; strerror is not for several threads.
std::string reasonOf(int error) {
  char text[128];
  return strerror_r(error, text, sizeof text);
}

std::string linesLost(uint64_t lines) { return "; lines lost: " + std::to_string(lines); }

// What a destination is when it cannot be a log, or null when it can.
const char* refusedKind(const struct stat& status) {
  if (S_ISREG(status.st_mode) || S_ISCHR(status.st_mode)) return nullptr;
  if (S_ISFIFO(status.st_mode)) return "a FIFO";
  if (S_ISSOCK(status.st_mode)) return "a socket";
  if (S_ISDIR(status.st_mode)) return "a directory";
  if (S_ISBLK(status.st_mode)) return "a block device";
  return "something else";
}

}  // namespace

void RequestRecord::addText(Item item, std::string_view text) {
  const size_t room = kMaxItems > items.size() + 3 ? kMaxItems - items.size() - 3 : 0;
  const bool cut = text.size() > room;
  const auto length = static_cast<uint16_t>(cut ? room : text.size());
  items += static_cast<char>(item);
  items.append(reinterpret_cast<const char*>(&length), sizeof length);
  items.append(text.data(), length);
  if (cut && length >= 3) items.replace(items.size() - 3, 3, "...");
}

class RequestLog::Queue {
 public:
  explicit Queue(std::string name) : link(std::move(name)), ring(new uint8_t[kRingBytes]) {}

  // Copies n bytes at from into the ring at position at, or out of it.
  void put(uint64_t at, const void* from, size_t n) {
    const size_t offset = at & (kRingBytes - 1);
    const size_t first = std::min<size_t>(n, kRingBytes - offset);
    std::memcpy(ring.get() + offset, from, first);
    std::memcpy(ring.get(), static_cast<const uint8_t*>(from) + first, n - first);
  }
  void get(uint64_t at, void* to, size_t n) const {
    const size_t offset = at & (kRingBytes - 1);
    const size_t first = std::min<size_t>(n, kRingBytes - offset);
    std::memcpy(to, ring.get() + offset, first);
    std::memcpy(static_cast<uint8_t*>(to) + first, ring.get(), n - first);
  }

  const std::string link;
  const std::unique_ptr<uint8_t[]> ring;
  // Positions count bytes from the start and never wrap; a position's byte is at
  // position % kRingBytes. The serving loop moves head on once a record is in; the writer moves
  // tail on once it has written records out, and flushed once they are in the file.
  alignas(64) std::atomic<uint64_t> head{0};
  uint64_t knownTail = 0;  // of the serving loop: tail when it last looked
  // Of the serving loop: the records not yet in the ring.
  alignas(64) uint8_t batch[kBatchBytes];
  size_t batchUsed = 0;
  uint64_t posted = 0;  // of the serving loop: head when it last asked for a write
  // The lines added so far, counted by the serving loop, and those the writer is done with
  // (written, or lost to a failed write); the difference is what a stop would lose.
  std::atomic<uint64_t> added{0};
  alignas(64) std::atomic<uint64_t> tail{0};
  std::atomic<uint64_t> flushed{0};
  std::atomic<uint64_t> settled{0};
  std::atomic<bool> closed{false};
};

RequestLog::RequestLog() = default;

RequestLog::RequestLog(int fd, std::string path) : fd_(fd), path_(std::move(path)) {
  writer_ = std::thread([this] { writeEntries(); });
}

std::unique_ptr<RequestLog> RequestLog::appendingTo(const std::string& path, std::string& error) {
  const auto refused = [&](const struct stat& status) {
    const char* kind = refusedKind(status);
    if (kind != nullptr)
      error = std::string("it is ") + kind + ", not a regular file or a character device";
    return kind != nullptr;
  };
  // A FIFO is looked at before it is opened: opening one without a reader would wait for one,
  // or with O_NONBLOCK fail with a reason that names no FIFO.
  struct stat status {};
  if (stat(path.c_str(), &status) == 0 && refused(status)) return nullptr;
  // O_NONBLOCK: neither the open nor a write waits for a device; the writer waits for it
  // itself, where it can see the stop. O_NOCTTY: a terminal as the log does not become the
  // program's controlling terminal.
  const int fd =
      ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NOCTTY | O_NONBLOCK, 0666);
  if (fd < 0) {
    error = std::strerror(errno);
    return nullptr;
  }
  // What was opened is what is written: a FIFO put in the place after the look is refused too.
  const bool looked = fstat(fd, &status) == 0;
  if (!looked) error = std::strerror(errno);
  if (!looked || refused(status)) {
    ::close(fd);
    return nullptr;
  }
  return std::unique_ptr<RequestLog>(new RequestLog(fd, path));
}

RequestLog::~RequestLog() {
  if (fd_ < 0) return;
  stop();
  if (writer_.joinable()) writer_.join();
  if (::close(fd_) != 0)
    errorMessage("request log '" + path_ + "': cannot close: " + reasonOf(errno));
}

std::chrono::steady_clock::time_point RequestLog::stopDeadline() {
  if (!stopSeen_) {
    stopSeen_ = true;
    stopDeadline_ = std::chrono::steady_clock::now() + kStopTime;
  }
  return stopDeadline_;
}

void RequestLog::beginStop() {
  if (fd_ < 0) return;
  std::lock_guard lock(mutex_);
  stopDeadline();
}

bool RequestLog::stop() {
  if (fd_ < 0) return true;
  std::unique_lock lock(mutex_);
  if (stopped_) return writerEnded_;
  stopped_ = true;
  const auto deadline = stopDeadline();
  stopping_ = true;
  work_.notify_one();
  if (!ended_.wait_until(lock, deadline, [this] { return writerEnded_; })) {
    abandoned_.store(true);
    work_.notify_one();
    // A writer waiting for a device sees it within kLookAgain; one held inside a write gets
    // a moment more, and is then left to the end of the process.
    ended_.wait_for(lock, 10 * kLookAgain, [this] { return writerEnded_; });
  }
  const bool ended = writerEnded_;
  uint64_t lost = forgottenLines_;
  for (const std::shared_ptr<Queue>& queue : queues_)
    lost += queue->added.load() - queue->settled.load();
  lock.unlock();
  if (ended) writer_.join();
  if (lost > 0)
    errorMessage("request log '" + path_ + "': not written within " +
                 std::to_string(kStopTime.count()) + " seconds of the stop" + linesLost(lost));
  return ended;
}

std::shared_ptr<RequestLog::Queue> RequestLog::openQueue(const std::string& link) {
  if (fd_ < 0) return nullptr;
  auto queue = std::make_shared<Queue>(link);
  std::lock_guard lock(mutex_);
  queues_.push_back(queue);
  return queue;
}

void RequestLog::close(Queue& queue) { queue.closed.store(true, std::memory_order_release); }

void RequestLog::add(const RequestRecord& record, Queue* queue, const std::string& link) {
  RequestRecord::Header header = record.header;
  header.items = static_cast<uint32_t>(record.items.size());
  if (queue == nullptr) {
    std::lock_guard lock(mutex_);
    record_.clear();
    format(header, record.items.data(), link, record_);
    record_.pop_back();
    writeConsoleLine(record_);
    return;
  }
  // The texts of a record are kept well below a ring's size; only countless replies could pass
  // it, and those would go unnamed rather than hold the queue up for good.
  if (sizeof header + header.items > kRingBytes / 2) header.items = 0;
  queue->added.store(queue->added.load(std::memory_order_relaxed) + 1, std::memory_order_relaxed);
  const size_t size = sizeof header + header.items;
  if (queue->batchUsed + size > kBatchBytes) publish(*queue);
  if (size > kBatchBytes) {
    publish(*queue, &header, record.items.data());
    return;
  }
  uint8_t* to = queue->batch + queue->batchUsed;
  std::memcpy(to, &header, sizeof header);
  std::memcpy(to + sizeof header, record.items.data(), header.items);
  queue->batchUsed += size;
}

void RequestLog::publish(Queue& queue, const RequestRecord::Header* header, const char* items) {
  const uint64_t size = header != nullptr ? sizeof *header + header->items : queue.batchUsed;
  if (size == 0) return;
  const uint64_t head = queue.head.load(std::memory_order_relaxed);
  if (head + size - queue.knownTail > kRingBytes) {
    queue.knownTail = queue.tail.load(std::memory_order_acquire);
    // Past the stop's time the records are dropped; they stay counted as added, never
    // settled, and so as lost.
    if (head + size - queue.knownTail > kRingBytes &&
        !waitForRoom(queue, head + size - kRingBytes)) {
      if (header == nullptr) queue.batchUsed = 0;
      return;
    }
  }
  if (header != nullptr) {
    queue.put(head, header, sizeof *header);
    queue.put(head + sizeof *header, items, header->items);
  } else {
    queue.put(head, queue.batch, queue.batchUsed);
    queue.batchUsed = 0;
  }
  queue.head.store(head + size, std::memory_order_release);
  // The writer is woken each time another kWakeAt bytes have come in.
  if ((head + size) / kWakeAt != head / kWakeAt && !wakeWanted_.load(std::memory_order_relaxed))
    wake();
}

void RequestLog::wake() {
  wakeWanted_.store(true);
  { std::lock_guard lock(mutex_); }
  work_.notify_one();
}

bool RequestLog::waitForRoom(Queue& queue, uint64_t tail) {
  const auto hasRoom = [&] { return queue.tail.load(std::memory_order_acquire) >= tail; };
  std::unique_lock lock(mutex_);
  wakeWanted_.store(true);
  work_.notify_one();
  // As long as the writer needs while serving; once the program is to stop, until the end of
  // the stop's time at most.
  while (!room_.wait_for(lock, kLookAgain, hasRoom)) {
    if (!stopSeen_ && linkStopSource().stopRequested()) stopDeadline();
    if (stopSeen_ && (abandoned_.load() || std::chrono::steady_clock::now() >= stopDeadline_))
      return false;
  }
  queue.knownTail = queue.tail.load(std::memory_order_relaxed);
  return true;
}

void RequestLog::post(Queue& queue) {
  publish(queue);
  const uint64_t head = queue.head.load(std::memory_order_relaxed);
  if (queue.posted == head || queue.flushed.load(std::memory_order_acquire) >= head) return;
  queue.posted = head;
  {
    std::lock_guard lock(mutex_);
    flushWanted_ = true;
  }
  work_.notify_one();
}

void RequestLog::flush(Queue& queue) {
  publish(queue);
  const uint64_t wanted = queue.head.load(std::memory_order_relaxed);
  const auto isWritten = [&] { return queue.flushed.load(std::memory_order_acquire) >= wanted; };
  if (isWritten()) return;
  const auto until = std::chrono::steady_clock::now() + kStopTime;
  std::unique_lock lock(mutex_);
  flushWanted_ = true;
  work_.notify_one();
  while (!written_.wait_for(lock, kLookAgain, isWritten)) {
    if (stopSeen_ || linkStopSource().stopRequested() || std::chrono::steady_clock::now() >= until)
      return;
  }
}

void RequestLog::writeEntries() {
  std::vector<std::shared_ptr<Queue>> queues;
  std::string block;
  block.reserve(kBlock * 2);
  std::unique_lock lock(mutex_);
  for (;;) {
    work_.wait_for(lock, std::chrono::milliseconds(100),
                   [&] { return stopping_ || flushWanted_ || wakeWanted_.load(); });
    const bool stop = stopping_;
    flushWanted_ = false;
    wakeWanted_.store(false);
    queues.assign(queues_.begin(), queues_.end());
    lock.unlock();
    bool wrote = false;
    for (const std::shared_ptr<Queue>& queue : queues)
      if (!abandoned_.load()) wrote = drain(*queue, block) || wrote;
    // Every block goes to the file with a write of its own, so what is drained is in the file.
    for (const std::shared_ptr<Queue>& queue : queues)
      queue->flushed.store(queue->tail.load(std::memory_order_relaxed), std::memory_order_release);
    lock.lock();
    room_.notify_all();
    written_.notify_all();
    // A closed queue that has been written out is done with: nothing more can come into it.
    // Lines its serving loop added but never handed over count as lost.
    std::erase_if(queues_, [this](const std::shared_ptr<Queue>& queue) {
      const bool done = queue->closed.load(std::memory_order_acquire) &&
                        queue->head.load(std::memory_order_acquire) ==
                            queue->tail.load(std::memory_order_relaxed);
      if (done) forgottenLines_ += queue->added.load() - queue->settled.load();
      return done;
    });
    if ((stop && !wrote) || abandoned_.load()) break;
  }
  lock.unlock();
  // A run of failures that lost lines since the console last heard of it.
  if (failing_ && failedLines_ != shownLines_)
    errorMessage("request log '" + path_ + "': cannot write: " + reasonOf(failure_) +
                 linesLost(failedLines_));
  lock.lock();
  writerEnded_ = true;
  ended_.notify_all();
}

bool RequestLog::drain(Queue& queue, std::string& block) {
  const uint64_t head = queue.head.load(std::memory_order_acquire);
  uint64_t tail = queue.tail.load(std::memory_order_relaxed);
  if (tail == head) return false;
  RequestRecord::Header header;
  uint64_t lines = 0;
  while (tail != head) {
    queue.get(tail, &header, sizeof header);
    record_.resize(header.items);
    queue.get(tail + sizeof header, record_.data(), header.items);
    tail += sizeof header + header.items;
    format(header, record_.data(), queue.link, block);
    ++lines;
    if (block.size() >= kBlock) {
      writeBlock(queue, block, lines);
      queue.tail.store(tail, std::memory_order_release);
      if (abandoned_.load()) return true;
    }
  }
  if (!block.empty()) writeBlock(queue, block, lines);
  queue.tail.store(tail, std::memory_order_release);
  return true;
}

void RequestLog::writeBlock(Queue& queue, std::string& block, uint64_t& lines) {
  size_t written = 0;
  int failure = 0;
  while (written < block.size()) {
    const ssize_t n = ::write(fd_, block.data() + written, block.size() - written);
    if (n > 0) {
      written += static_cast<size_t>(n);
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK) {
      failure = errno;
      break;
    }
    // A device that takes no more for now (a terminal stopped by XOFF): waited for here,
    // where the end of the stop's time is seen. Whole lines written so far are done with.
    if (abandoned_.load()) break;
    pollfd ready{fd_, POLLOUT, 0};
    poll(&ready, 1, static_cast<int>(kLookAgain.count()));
  }
  const auto whole = static_cast<uint64_t>(
      std::count(block.begin(), block.begin() + static_cast<std::ptrdiff_t>(written), '\n'));
  if (failure != 0) {
    noteFailure(failure, lines - whole);
    queue.settled.fetch_add(lines, std::memory_order_relaxed);
  } else {
    if (written == block.size()) noteWritten();
    queue.settled.fetch_add(whole, std::memory_order_relaxed);
  }
  block.clear();
  lines = 0;
}

void RequestLog::noteFailure(int error, uint64_t lines) {
  const auto now = std::chrono::steady_clock::now();
  failedLines_ += lines;
  failure_ = error;
  if (failing_ && now - shownAt_ < kFailureShownEvery) return;
  failing_ = true;
  shownAt_ = now;
  shownLines_ = failedLines_;
  errorMessage("request log '" + path_ + "': cannot write: " + reasonOf(error) +
               linesLost(failedLines_));
}

void RequestLog::noteWritten() {
  if (!failing_) return;
  errorMessage("request log '" + path_ + "': written again" + linesLost(failedLines_));
  failing_ = false;
  failedLines_ = 0;
  shownLines_ = 0;
}

namespace {

// Reads the 16-bit length of a text item at item and steps past it.
uint16_t textLength(const char*& item) {
  uint16_t length;
  std::memcpy(&length, item, sizeof length);
  item += sizeof length;
  return length;
}

// The item after item.
const char* nextItem(const char* item) {
  switch (static_cast<uint8_t>(*item++)) {
    case RequestRecord::kChannelItem:
      return item + 1;
    case RequestRecord::kReplyItem:
      return item + 2;
    case RequestRecord::kStoppedItem:
      return item;
    default: {
      const uint16_t length = textLength(item);
      return item + length;
    }
  }
}

// Writes text at to, which has room, and returns the end.
char* put(char* to, std::string_view text) {
  std::memcpy(to, text.data(), text.size());
  return to + text.size();
}

char* putNumber(char* to, uint32_t value) {
  char digits[10];
  char* first = digits + sizeof digits;
  do {
    *--first = static_cast<char>('0' + value % 10);
    value /= 10;
  } while (value != 0);
  return put(to, std::string_view(first, static_cast<size_t>(digits + sizeof digits - first)));
}

}  // namespace

void RequestLog::format(const RequestRecord::Header& header, const char* items,
                        const std::string& link, std::string& line) {
  using namespace std::string_view_literals;
  const int64_t started = header.started;
  const std::time_t seconds = static_cast<std::time_t>(started / 1000000000);
  const auto millis = started / 1000000 % 1000;
  if (seconds != second_) {
    std::tm local{};
    localtime_r(&seconds, &local);
    secondLength_ = std::strftime(secondText_, sizeof secondText_, "%Y-%m-%d %H:%M:%S.", &local);
    second_ = seconds;
  }
  const char* named = items;
  if (header.named == RequestRecord::kByText && header.items > 0 &&
      *items == RequestRecord::kObjectItem) {
    const char* bytes = items + 1;
    const uint16_t length = textLength(bytes);
    name_.assign(bytes, length);
    nameCode_ = -1;
    named = nextItem(items);
  } else if (header.named != RequestRecord::kByFrame) {
    name_ = "request";
    nameCode_ = -1;
  } else if (const int code = header.code << 8 | header.function; code != nameCode_) {
    const uint8_t frame[2] = {header.code, header.function};
    name_.clear();
    appendRequestName(name_, frame, 2);
    nameCode_ = code;
  }
  const char* const end = items + header.items;
  // No item grows by more than seven times its size ("stopped" from its one byte).
  const size_t start = line.size();
  line.resize(start + sizeof secondText_ + link.size() + name_.size() + 7 * header.items + 80);
  char* to = line.data() + start;
  to = put(to, std::string_view(secondText_, secondLength_));
  *to++ = static_cast<char>('0' + millis / 100);
  *to++ = static_cast<char>('0' + millis / 10 % 10);
  *to++ = static_cast<char>('0' + millis % 10);
  *to++ = ' ';
  const size_t text = static_cast<size_t>(to - line.data());
  to = put(to, link);
  *to++ = ' ';
  to = put(to, name_);
  // What the request names, in the order it named them.
  for (const char* item = named; item < end; item = nextItem(item)) {
    if (*item == RequestRecord::kChannelItem) {
      to = putNumber(put(to, " channel "sv), static_cast<uint8_t>(item[1]));
    } else if (*item == RequestRecord::kObjectItem) {
      const char* bytes = item + 1;
      const uint16_t length = textLength(bytes);
      *to++ = ' ';
      to = put(to, std::string_view(bytes, length));
    }
  }
  to = put(to, " -> "sv);
  // The replies, from the last abandonment or stop on, which replaces what came before.
  const char* outcome = items;
  for (const char* item = items; item < end; item = nextItem(item))
    if (*item == RequestRecord::kAbandonedItem || *item == RequestRecord::kStoppedItem)
      outcome = item;
  const char* const outcomeStart = to;
  for (const char* item = outcome; item < end; item = nextItem(item)) {
    const char* bytes = item + 1;
    switch (static_cast<uint8_t>(*item)) {
      case RequestRecord::kReplyItem: {
        const auto kind = static_cast<uint8_t>(bytes[0]);
        if (to != outcomeStart) to = put(to, ", "sv);
        to = put(to, kReplyNames[std::min<size_t>(kind, std::size(kReplyNames) - 1)]);
        if (kind == RequestRecord::kByte || kind == RequestRecord::kError) {
          *to++ = ' ';
          to = putNumber(to, static_cast<uint8_t>(bytes[1]));
        }
        break;
      }
      case RequestRecord::kErrorTextItem: {
        const uint16_t length = textLength(bytes);
        *to++ = ' ';
        to = put(to, std::string_view(bytes, length));
        break;
      }
      case RequestRecord::kAbandonedItem: {
        const uint16_t length = textLength(bytes);
        to = put(put(to, "abandoned: "sv), std::string_view(bytes, length));
        break;
      }
      case RequestRecord::kStoppedItem:
        to = put(to, "stopped"sv);
        break;
      default:
        break;
    }
  }
  if (to == outcomeStart) to = put(to, "no reply"sv);
  to = putNumber(put(to, " (in "sv), header.bytesIn);
  to = putNumber(put(to, ", out "sv), header.bytesOut);
  const auto taken = static_cast<uint64_t>(std::max<int64_t>(header.taken / 1000, 0));
  to = putNumber(put(to, ", "sv), static_cast<uint32_t>(taken / 1000));
  *to++ = '.';
  *to++ = static_cast<char>('0' + taken / 100 % 10);
  *to++ = static_cast<char>('0' + taken / 10 % 10);
  *to++ = static_cast<char>('0' + taken % 10);
  to = put(to, " ms)"sv);
  line.resize(static_cast<size_t>(to - line.data()));
  if (!isPrintable(std::string_view(line).substr(text)))
    line.replace(text, std::string::npos, printable(line.substr(text)));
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
