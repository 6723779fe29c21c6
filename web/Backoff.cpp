/*
 * Keeps a count of wrong tries for each address in one map, under one mutex. A caller asks
 * secondsToWait before a try, then reports the outcome with failed or succeeded; nothing here
 * blocks the try itself.
 */
#include "web/Backoff.h"

#include <algorithm>

namespace oxbel::web {

int64_t Backoff::secondsToWait(const std::string& address, Clock::time_point now) {
  std::lock_guard lock(mutex_);
  const auto found = tries_.find(address);
  if (found == tries_.end() || found->second.until <= now) return 0;
  const auto left = found->second.until - now;
  // Rounded up: a browser that waits as long as it is told may try again.
  return std::chrono::ceil<std::chrono::seconds>(left).count();
}

void Backoff::failed(const std::string& address, Clock::time_point now) {
  std::lock_guard lock(mutex_);
  auto found = tries_.find(address);
  if (found == tries_.end()) {
    if (tries_.size() >= kMostAddresses) {
      const auto quietest = std::min_element(tries_.begin(), tries_.end(), [](auto& a, auto& b) {
        return a.second.last < b.second.last;
      });
      tries_.erase(quietest);
    }
    found = tries_.emplace(address, Tries{}).first;
  }
  Tries& tries = found->second;
  if (now - tries.last > kForgetAfter) tries.wrong = 0;
  tries.last = now;
  ++tries.wrong;
  if (tries.wrong < kFreeTries) return;
  // The fifth wrong try waits 1 second, the sixth 2, the tenth 32; from the eleventh on 64 is cut
  // to kLongestWait, and the cap of 6 keeps the shift small.
  const int doublings = std::min(tries.wrong - kFreeTries, 6);
  tries.until = now + std::min<std::chrono::seconds>(std::chrono::seconds(int64_t{1} << doublings),
                                                     kLongestWait);
}

void Backoff::succeeded(const std::string& address) {
  std::lock_guard lock(mutex_);
  tries_.erase(address);
}

}  // namespace oxbel::web
