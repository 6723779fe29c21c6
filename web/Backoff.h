// How often a source address may guess the console's token: a few tries freely, then a wait
// after each wrong one that doubles up to a minute, so that a token cannot be found by trying.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <map>
#include <mutex>
#include <string>

namespace oxbel::web {

class Backoff {
 public:
  using Clock = std::chrono::steady_clock;
  // Wrong tokens an address may give before it waits: a second after the last of them, then
  // twice as long after each further one.
  static constexpr int kFreeTries = 5;
  static constexpr std::chrono::seconds kLongestWait{60};
  // An address that gave no wrong token for this long starts afresh.
  static constexpr std::chrono::minutes kForgetAfter{15};
  // At most this many addresses are remembered; the one longest quiet makes room.
  static constexpr size_t kMostAddresses = 4096;

  // The whole seconds address must wait before it may try again; 0 when it may try now.
  int64_t secondsToWait(const std::string& address, Clock::time_point now = Clock::now());
  // address gave a wrong token.
  void failed(const std::string& address, Clock::time_point now = Clock::now());
  // address gave the right token: it starts afresh.
  void succeeded(const std::string& address);

 private:
  struct Tries {
    int wrong = 0;
    Clock::time_point last;   // of the last wrong try
    Clock::time_point until;  // no try before this
  };
  std::mutex mutex_;
  std::map<std::string, Tries> tries_;
};

}  // namespace oxbel::web
