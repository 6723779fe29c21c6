// The web console's sessions: who has given the token, and each session's CSRF token.
#pragma once

#include <chrono>
#include <cstddef>
#include <map>
#include <mutex>
#include <string>

namespace oxbel::web {

// A fresh random text of bytes random bytes, in hexadecimal, from the system's generator.
std::string randomHex(size_t bytes);

// Compares two texts in a time that does not depend on where they differ.
bool sameSecret(const std::string& a, const std::string& b);

class Sessions {
 public:
  // At most this many sessions are kept; a new one beyond it replaces the least recently used.
  static constexpr size_t kMaxSessions = 256;

  // Sessions that end when unused for idle; never for idle zero.
  explicit Sessions(std::chrono::seconds idle = std::chrono::seconds::zero()) : idle_(idle) {}

  // A new session; its id, which the cookie carries.
  std::string open();
  // The CSRF token of session id, which is touched; empty when there is no such session, or
  // when it was left idle for too long (it is gone then).
  std::string csrfOf(const std::string& id);
  // Ends session id, when there is one.
  void close(const std::string& id);

 private:
  struct Session {
    std::string csrf;
    std::chrono::steady_clock::time_point used;
  };
  const std::chrono::seconds idle_;
  std::mutex mutex_;
  std::map<std::string, Session> sessions_;
};

}  // namespace oxbel::web
