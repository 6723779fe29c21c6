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
  alignas(64) std::atomic<uint64_t> tail{0};
  std::atomic<uint64_t> flushed{0};
  std::atomic<bool> closed{false};
};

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
  // Lines go out in blocks of their own; the stream adds no buffer.
  std::setvbuf(file, nullptr, _IONBF, 0);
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

std::shared_ptr<RequestLog::Queue> RequestLog::openQueue(const std::string& link) {
  if (file_ == nullptr) return nullptr;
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
    if (head + size - queue.knownTail > kRingBytes) waitForRoom(queue, head + size - kRingBytes);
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

void RequestLog::waitForRoom(Queue& queue, uint64_t tail) {
  std::unique_lock lock(mutex_);
  wakeWanted_.store(true);
  work_.notify_one();
  room_.wait(lock, [&] { return queue.tail.load(std::memory_order_acquire) >= tail; });
  queue.knownTail = queue.tail.load(std::memory_order_relaxed);
}

void RequestLog::flush(Queue& queue) {
  publish(queue);
  const uint64_t wanted = queue.head.load(std::memory_order_relaxed);
  if (queue.flushed.load(std::memory_order_acquire) >= wanted) return;
  std::unique_lock lock(mutex_);
  flushWanted_ = true;
  work_.notify_one();
  written_.wait(lock, [&] { return queue.flushed.load(std::memory_order_acquire) >= wanted; });
}

void RequestLog::writeEntries() {
  std::vector<std::shared_ptr<Queue>> queues;
  std::string block;
  block.reserve(kBlock * 2);
  bool unflushed = false;
  std::unique_lock lock(mutex_);
  for (;;) {
    work_.wait_for(lock, std::chrono::milliseconds(100),
                   [&] { return stopping_ || flushWanted_ || wakeWanted_.load(); });
    const bool flushing = flushWanted_ || stopping_;
    const bool stop = stopping_;
    flushWanted_ = false;
    wakeWanted_.store(false);
    queues.assign(queues_.begin(), queues_.end());
    lock.unlock();
    bool wrote = false;
    for (const std::shared_ptr<Queue>& queue : queues) wrote = drain(*queue, block) || wrote;
    unflushed = unflushed || wrote;
    // An idle log is flushed too, so that a line is in the file soon after the requests pause.
    if (flushing || !wrote) {
      if (unflushed) std::fflush(file_);
      unflushed = false;
      for (const std::shared_ptr<Queue>& queue : queues)
        queue->flushed.store(queue->tail.load(std::memory_order_relaxed),
                             std::memory_order_release);
    }
    lock.lock();
    room_.notify_all();
    written_.notify_all();
    // A closed queue that has been written out is done with: nothing more can come into it.
    std::erase_if(queues_, [](const std::shared_ptr<Queue>& queue) {
      return queue->closed.load(std::memory_order_acquire) &&
             queue->head.load(std::memory_order_acquire) ==
                 queue->tail.load(std::memory_order_relaxed);
    });
    if (stop && !wrote) return;
  }
}

bool RequestLog::drain(Queue& queue, std::string& block) {
  const uint64_t head = queue.head.load(std::memory_order_acquire);
  uint64_t tail = queue.tail.load(std::memory_order_relaxed);
  if (tail == head) return false;
  RequestRecord::Header header;
  while (tail != head) {
    queue.get(tail, &header, sizeof header);
    record_.resize(header.items);
    queue.get(tail + sizeof header, record_.data(), header.items);
    tail += sizeof header + header.items;
    format(header, record_.data(), queue.link, block);
    if (block.size() >= kBlock) {
      fwrite_unlocked(block.data(), 1, block.size(), file_);
      block.clear();
      queue.tail.store(tail, std::memory_order_release);
    }
  }
  if (!block.empty()) {
    fwrite_unlocked(block.data(), 1, block.size(), file_);
    block.clear();
  }
  queue.tail.store(tail, std::memory_order_release);
  return true;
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
  if (header.named != RequestRecord::kByFrame) {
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
  for (const char* item = items; item < end; item = nextItem(item)) {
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
