/*
 * Makes random identifiers and keeps a mutex-guarded map from session id to CSRF token and time of
 * last use. open() adds an entry, csrfOf() looks it up and renews it, and close() removes it.
 */
#include "web/Sessions.h"

#include <sys/random.h>

#include <algorithm>
#include <cerrno>
#include <stdexcept>

namespace oxbel::web {

std::string randomHex(size_t bytes) {
  std::string raw(bytes, '\0');
  size_t got = 0;
  while (got < bytes) {
    ssize_t n = getrandom(raw.data() + got, bytes - got, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) throw std::runtime_error("no random numbers from the system");
    // getrandom may deliver fewer bytes than asked, so the loop goes on from where it stopped.
    got += static_cast<size_t>(n);
  }
  static const char kDigits[] = "0123456789abcdef";
  std::string text;
  for (char c : raw) {
    // The cast matters where char is signed: a byte such as 0xAF would otherwise shift to a
    // negative index. It gives "af".
    text += kDigits[static_cast<unsigned char>(c) >> 4];
    text += kDigits[static_cast<unsigned char>(c) & 15];
  }
  return text;
}

bool sameSecret(const std::string& a, const std::string& b) {
  // Every byte of the longer text is looked at, whatever the lengths.
  const size_t n = std::max(a.size(), b.size());
  // Missing bytes are compared as zero below, so without this a text and the same text with a
  // trailing NUL would match.
  unsigned char differ = a.size() == b.size() ? 0 : 1;
  for (size_t i = 0; i < n; ++i) {
    const unsigned char x = i < a.size() ? static_cast<unsigned char>(a[i]) : 0;
    const unsigned char y = i < b.size() ? static_cast<unsigned char>(b[i]) : 0;
    differ |= static_cast<unsigned char>(x ^ y);
  }
  return differ == 0;
}

std::string Sessions::open() {
  std::string id = randomHex(32);
  std::lock_guard lock(mutex_);
  // Makes room before inserting, so the map never exceeds kMaxSessions; finding the least recently
  // used entry takes a scan of them all.
  if (sessions_.size() >= kMaxSessions) {
    auto oldest = sessions_.begin();
    for (auto it = sessions_.begin(); it != sessions_.end(); ++it)
      if (it->second.used < oldest->second.used) oldest = it;
    sessions_.erase(oldest);
  }
  sessions_[id] = Session{randomHex(32), std::chrono::steady_clock::now()};
  return id;
}

std::string Sessions::csrfOf(const std::string& id) {
  std::lock_guard lock(mutex_);
  auto it = sessions_.find(id);
  if (it == sessions_.end()) return {};
  const auto now = std::chrono::steady_clock::now();
  // Expiry is checked only on lookup, so an idle session that is not asked for stays in the map
  // until close() or open() removes it.
  if (idle_ != std::chrono::seconds::zero() && now - it->second.used > idle_) {
    sessions_.erase(it);
    return {};
  }
  // Each successful lookup restarts the idle time and also puts the session last in line for
  // replacement.
  it->second.used = now;
  return it->second.csrf;
}

void Sessions::close(const std::string& id) {
  std::lock_guard lock(mutex_);
  sessions_.erase(id);
}

}  // namespace oxbel::web
