/*
 * Keeps the latest state of each link and a ring of recent requests under one mutex, and works out
 * from a request's record how it left its link. Writers copy a state or a record in, then advance
 * an atomic counter while still holding the lock. The two counters can be read without the lock,
 * and links() and servedAfter() hand back the counter that matches what they copied.
 */
#include "web/LinkBoard.h"

#include <algorithm>
#include <cstring>

namespace oxbel::web {

const char* activityName(LinkState::Activity activity) {
  switch (activity) {
    case LinkState::kWaiting:
      return "waiting";
    case LinkState::kConnected:
      return "connected";
    case LinkState::kServing:
      return "serving";
    case LinkState::kTimedOut:
      return "timed out";
  }
  return "waiting";
}

bool abandonedIn(const RequestRecord& record, std::string& reason) {
  // The items as RequestRecord lays them out: a tag, then a byte, two bytes, or a 16-bit
  // length and a text.
  const std::string& items = record.items;
  bool abandoned = false;
  size_t at = 0;
  while (at < items.size()) {
    const auto tag = static_cast<uint8_t>(items[at++]);
    if (tag == RequestRecord::kChannelItem) {
      at += 1;
    } else if (tag == RequestRecord::kReplyItem) {
      at += 2;
    } else if (tag == RequestRecord::kStoppedItem) {
      // A stopped item cancels an abandonment before it, but reason keeps its text, so reason
      // counts only when the result is true.
      abandoned = false;
    } else {
      uint16_t length = 0;
      // A length cut off by the end of items ends the walk, and what was found so far stands.
      if (at + sizeof length > items.size()) break;
      std::memcpy(&length, items.data() + at, sizeof length);
      at += sizeof length;
      if (tag == RequestRecord::kAbandonedItem) {
        abandoned = true;
        // at is at most items.size() here, so assign cannot throw; a length running past the end
        // takes only what is left.
        reason.assign(items, at, length);
      }
      at += length;
    }
  }
  return abandoned;
}

LinkState::Activity activityAfter(const RequestRecord& record, bool session, std::string& problem) {
  std::string reason;
  if (abandonedIn(record, reason)) {
    problem = "Request abandoned: " + reason;
    // rfind from position 0 tests the start alone: "no data" gives kTimedOut, "client gone" gives
    // kWaiting, and session is not consulted for either.
    return reason.rfind("no ", 0) == 0 ? LinkState::kTimedOut : LinkState::kWaiting;
  }
  problem.clear();
  return session ? LinkState::kConnected : LinkState::kWaiting;
}

LinkBoard::LinkBoard(const std::vector<std::string>& links) : ring_(kKeptRequests) {
  for (const std::string& link : links) {
    // A Slot holds an atomic and cannot be moved, hence the pointer. slots_ never changes after
    // this, which lets beginServing() index it without the lock.
    slots_.push_back(std::make_unique<Slot>());
    slots_.back()->state.link = link;
  }
}

void LinkBoard::publish(size_t link, const LinkState& state, const RequestRecord* record) {
  Slot& slot = *slots_[link];
  std::lock_guard lock(mutex_);
  slot.state = state;
  // Cleared under the lock together with the new state, so links() cannot pair the finished
  // request's state with its old serving flag.
  slot.serving.store(false, std::memory_order_relaxed);
  if (record != nullptr) addServed(link, std::string(), *record);
  version_.fetch_add(1, std::memory_order_release);
}

void LinkBoard::publishServed(const std::string& name, const RequestRecord& record) {
  std::lock_guard lock(mutex_);
  // Only the sequence moves on, not version_, since no link's state has changed.
  addServed(kNoLink, name, record);
}

void LinkBoard::addServed(size_t link, const std::string& name, const RequestRecord& record) {
  const uint64_t sequence = sequence_.load(std::memory_order_relaxed) + 1;
  // Assigned in place, so that a busy link reuses the room of the entries it overwrites.
  Served& served = ring_[sequence % ring_.size()];
  // With 512 entries, sequence 513 falls on index 1 and overwrites request 1.
  served.sequence = sequence;
  served.link = link;
  served.name.assign(name);
  served.record.header = record.header;
  served.record.items.assign(record.items);
  sequence_.store(sequence, std::memory_order_release);
}

std::vector<LinkState> LinkBoard::links(uint64_t& version) const {
  std::vector<LinkState> states;
  states.reserve(slots_.size());
  std::lock_guard lock(mutex_);
  version = version_.load(std::memory_order_relaxed);
  for (const std::unique_ptr<Slot>& slot : slots_) {
    states.push_back(slot->state);
    // kServing is laid over the copy only; the stored activity stays as the last publish left it.
    if (slot->serving.load(std::memory_order_relaxed)) states.back().activity = LinkState::kServing;
  }
  return states;
}

std::vector<LinkBoard::Served> LinkBoard::servedAfter(uint64_t after, uint64_t& last) const {
  std::vector<Served> found;
  std::lock_guard lock(mutex_);
  last = sequence_.load(std::memory_order_relaxed);
  // With 600 requests served and 512 kept, oldest is 89, so a reader that stopped at 50 resumes
  // there and misses 51 to 88.
  const uint64_t oldest = last >= ring_.size() ? last - ring_.size() + 1 : 1;
  for (uint64_t sequence = std::max(after + 1, oldest); sequence <= last; ++sequence)
    found.push_back(ring_[sequence % ring_.size()]);
  return found;
}

}  // namespace oxbel::web
