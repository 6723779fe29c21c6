/*
 * Records which host files are open and in what mode, so that a file has several holders only
 * while all of them read. claim enters a holder and returns the OpenFileClaim that owns the entry;
 * releasing that claim drops the entry by path and id, and moving it hands the duty on.
 */
#include "server/Shared.h"

#include <algorithm>
#include <utility>

#include "common/Protocol.h"

namespace oxbel {

OpenFileClaim::OpenFileClaim(OpenFileClaim&& other) noexcept
    : registry_(std::exchange(other.registry_, nullptr)),
      hostPath_(std::move(other.hostPath_)),
      id_(other.id_) {}

OpenFileClaim& OpenFileClaim::operator=(OpenFileClaim&& other) noexcept {
  if (this != &other) {
    release();
    registry_ = std::exchange(other.registry_, nullptr);
    hostPath_ = std::move(other.hostPath_);
    id_ = other.id_;
  }
  return *this;
}

void OpenFileClaim::release() {
  if (OpenFiles* registry = std::exchange(registry_, nullptr)) registry->drop(hostPath_, id_);
}

OpenFileClaim OpenFiles::claim(const std::string& hostPath, int mode) {
  std::lock_guard lock(mutex_);
  std::vector<Holder>& holders = holders_[hostPath];
  // Two kInput holders coexist; any other mode on either side refuses, so kUpdate is refused on a
  // path already held for kInput.
  bool refused = std::any_of(holders.begin(), holders.end(), [mode](const Holder& holder) {
    return mode != osfind::kInput || holder.mode != osfind::kInput;
  });
  if (refused) return {};
  uint64_t id = nextId_++;
  holders.push_back({id, mode});
  return {this, hostPath, id};
}

int OpenFiles::modeOf(const std::string& hostPath) const {
  std::lock_guard lock(mutex_);
  auto found = holders_.find(hostPath);
  if (found == holders_.end() || found->second.empty()) return 0;
  // The first holder answers for all, since claim admits a second only when both are kInput.
  return found->second.front().mode;
}

void OpenFiles::drop(const std::string& hostPath, uint64_t id) {
  std::lock_guard lock(mutex_);
  auto found = holders_.find(hostPath);
  if (found == holders_.end()) return;
  std::erase_if(found->second, [id](const Holder& holder) { return holder.id == id; });
  if (found->second.empty()) holders_.erase(found);
}

}  // namespace oxbel
