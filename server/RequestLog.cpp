#include "server/RequestLog.h"

#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>

#include "common/Diagnostics.h"
#include "link/LinkSettings.h"

namespace oxbel {

namespace {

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

}  // namespace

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

}  // namespace oxbel
