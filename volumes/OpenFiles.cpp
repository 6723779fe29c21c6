/*
 * Keeps track of which channels have which file open and refuses a hold that conflicts.
 * OpenFiles::claim stores an id and a mode under the file's identity, and the claim it returns
 * hands identity and id back to drop when released. A claim keeps a bare pointer to its registry,
 * so the registry must outlive it.
 */
#include "volumes/OpenFiles.h"

#include <algorithm>
#include <utility>

#include "common/Protocol.h"

namespace oxbel {

OpenFileClaim::OpenFileClaim(OpenFileClaim&& other) noexcept
    : registry_(std::exchange(other.registry_, nullptr)),
      identity_(std::move(other.identity_)),
      id_(other.id_) {}

OpenFileClaim& OpenFileClaim::operator=(OpenFileClaim&& other) noexcept {
  if (this != &other) {
    // Gives up this claim's own hold first; overwriting id_ without that would leave its entry
    // registered for good.
    release();
    registry_ = std::exchange(other.registry_, nullptr);
    identity_ = std::move(other.identity_);
    id_ = other.id_;
  }
  return *this;
}

void OpenFileClaim::release() {
  if (OpenFiles* registry = std::exchange(registry_, nullptr)) registry->drop(identity_, id_);
}

OpenFileClaim OpenFiles::claim(const std::string& identity, int mode) {
  std::lock_guard lock(mutex_);
  std::vector<Holder>& holders = holders_[identity];
  bool refused = std::any_of(holders.begin(), holders.end(), [mode](const Holder& holder) {
    return mode != osfind::kInput || holder.mode != osfind::kInput;
  });
  // An empty list never refuses, so an entry just made for a new identity gets its holder below.
  if (refused) return {};
  uint64_t id = nextId_++;
  holders.push_back({id, mode});
  return {this, identity, id};
}

int OpenFiles::modeOf(const std::string& identity) const {
  std::lock_guard lock(mutex_);
  auto found = holders_.find(identity);
  if (found == holders_.end() || found->second.empty()) return 0;
  // The first holder speaks for the rest: they are all readers, or one lone writer.
  return found->second.front().mode;
}

void OpenFiles::drop(const std::string& identity, uint64_t id) {
  std::lock_guard lock(mutex_);
  auto found = holders_.find(identity);
  if (found == holders_.end()) return;
  std::erase_if(found->second, [id](const Holder& holder) { return holder.id == id; });
  if (found->second.empty()) holders_.erase(found);
}

}  // namespace oxbel
