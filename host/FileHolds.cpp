/*
 * Lets servers take turns on a host file through a counted table entry. Taking a hold registers a
 * user, waits for the entry's lock and notes the key in the caller's list; giving it up undoes
 * this in reverse. The hold points into both table and list, so both must outlive it.
 */
#include "host/FileHolds.h"

#include <utility>

namespace oxbel {

// The source is left without a table, so its destructor does not unlock the entry a second time.
HostFileHold::HostFileHold(HostFileHold&& other) noexcept
    : holds_(std::exchange(other.holds_, nullptr)),
      key_(other.key_),
      entry_(other.entry_),
      kind_(other.kind_),
      heldBy_(other.heldBy_),
      process_(std::move(other.process_)) {}

HostFileHold& HostFileHold::operator=(HostFileHold&& other) noexcept {
  if (this != &other) {
    release();
    holds_ = std::exchange(other.holds_, nullptr);
    key_ = other.key_;
    entry_ = other.entry_;
    kind_ = other.kind_;
    heldBy_ = other.heldBy_;
    process_ = std::move(other.process_);
  }
  return *this;
}

void HostFileHold::release() {
  process_.release();
  if (holds_ == nullptr) return;
  if (kind_ == FileHold::kChanging)
    entry_->lock.unlock();
  else
    entry_->lock.unlock_shared();
  // Comes after the unlock, since dropping the last user destroys the entry and the lock in it.
  holds_->drop(*this);
  holds_ = nullptr;
}

HostFileHold HostFileHolds::hold(const HostFileKey& key, FileHold kind,
                                 std::vector<const HostFileKey*>& heldBy) {
  HostFileHold hold;
  for (const HostFileKey* held : heldBy)
    if (*held == key) return hold;
  {
    // Counting the user before waiting keeps the entry from being erased meanwhile. The mutex is
    // let go before the wait, so that one busy file does not stall holds on others.
    std::lock_guard lock(mutex_);
    auto entry = entries_.try_emplace(key).first;
    ++entry->second.users;
    hold.key_ = &entry->first;
    hold.entry_ = &entry->second;
  }
  if (kind == FileHold::kChanging)
    hold.entry_->lock.lock();
  else
    hold.entry_->lock.lock_shared();
  hold.holds_ = this;
  hold.kind_ = kind;
  hold.heldBy_ = &heldBy;
  heldBy.push_back(hold.key_);
  return hold;
}

void HostFileHolds::drop(HostFileHold& hold) {
  // The key lies inside the entry, so it leaves the list before the entry can go.
  std::erase(*hold.heldBy_, hold.key_);
  std::lock_guard lock(mutex_);
  if (--hold.entry_->users == 0) entries_.erase(entries_.find(*hold.key_));
}

}  // namespace oxbel
