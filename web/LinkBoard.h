// What the web console shows of the links: a snapshot of each link's state, and the requests
// served lately. The serving loops publish here after each request and the console's threads
// read; the board's mutex is held only to copy, never while anything waits, so that no link
// waits for the console beyond a copy and the console waits for no link.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "server/RequestRecord.h"

namespace oxbel::web {

struct ChannelState {
  int handle = 0;
  std::string name;  // volume name, ":", file specification as the machine gave it
  int mode = 0;      // 1 input, 2 output, 3 update
  uint32_t pointer = 0;
  uint32_t extent = 0;
};

// One link as its serving loop last left it.
struct LinkState {
  enum Activity : uint8_t { kWaiting, kConnected, kServing, kTimedOut };
  std::string link;  // the device, as the console names it
  Activity activity = kWaiting;
  std::string problem;  // why the last request was abandoned; empty when it was not
  bool session = false;
  std::string volume;
  int drive = 0;
  std::string directory;
  int libraryDrive = 0;
  std::string libraryDirectory;
  int fnTrans = 1;
  uint8_t bootOptions[8] = {};
  std::vector<ChannelState> channels;
  uint64_t requests = 0;  // served since the start
};

const char* activityName(LinkState::Activity activity);

// True when record is of a request abandoned part way; reason then says why.
bool abandonedIn(const RequestRecord& record, std::string& reason);

// What serving the request of record left the link doing: a request abandoned for want of
// progress leaves it timed out, one whose client went leaves it waiting for the next.
LinkState::Activity activityAfter(const RequestRecord& record, bool session, std::string& problem);

class LinkBoard {
 public:
  // The requests kept for a page that opens late, and for a reader that falls behind.
  static constexpr size_t kKeptRequests = 512;

  explicit LinkBoard(const std::vector<std::string>& links);
  size_t size() const { return slots_.size(); }

  // The serving loop of link: a request has begun (a store, no lock), or has been served, with
  // the state it left and its record when it was recorded (null otherwise).
  void beginServing(size_t link) { slots_[link]->serving.store(true, std::memory_order_relaxed); }
  void publish(size_t link, const LinkState& state, const RequestRecord* record);
  // A request served for no link of the board's (the web console's own, for a browser), shown
  // among the links' under name.
  void publishServed(const std::string& name, const RequestRecord& record);

  // Every link's state; version moves on with every publish.
  std::vector<LinkState> links(uint64_t& version) const;
  uint64_t version() const { return version_.load(std::memory_order_acquire); }

  // The link of a request served for none of the board's links.
  static constexpr size_t kNoLink = SIZE_MAX;
  struct Served {
    uint64_t sequence = 0;  // counts from 1, over every link
    size_t link = 0;        // kNoLink for none of the board's
    std::string name;       // the requester's when link is kNoLink
    RequestRecord record;
  };
  // The requests after sequence after, oldest first, as many as are still kept; the sequence
  // of the last request so far.
  std::vector<Served> servedAfter(uint64_t after, uint64_t& last) const;
  uint64_t lastSequence() const { return sequence_.load(std::memory_order_acquire); }

 private:
  struct Slot {
    std::atomic<bool> serving{false};
    LinkState state;
  };
  // Keeps record as the next request served; under mutex_.
  void addServed(size_t link, const std::string& name, const RequestRecord& record);

  std::vector<std::unique_ptr<Slot>> slots_;
  mutable std::mutex mutex_;  // guards the states and the ring
  std::vector<Served> ring_;
  std::atomic<uint64_t> sequence_{0};
  std::atomic<uint64_t> version_{0};
};

}  // namespace oxbel::web
