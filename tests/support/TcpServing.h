// A rig's server on 127.0.0.1 at a free port, serving in a thread of its own as the serving loop
// does, while the test or benchmark plays the client over real connections.
#pragma once

#include <atomic>
#include <memory>
#include <string>
#include <thread>

#include "link/TcpLink.h"
#include "tests/support/Rig.h"

namespace oxbel::test {

// A connection to port on 127.0.0.1, or -1 when it is refused.
int connectToLoopback(int port);

class TcpServing {
 public:
  // Starts the rig's server on the link; throws when the port cannot be had or the server does
  // not start. A request stalled for timeoutSeconds is abandoned.
  explicit TcpServing(Rig& rig, int timeoutSeconds = 2);
  ~TcpServing();
  TcpServing(const TcpServing&) = delete;
  TcpServing& operator=(const TcpServing&) = delete;

  // The port, as connectTcp takes it.
  std::string port() const { return std::to_string(port_); }

 private:
  Rig& rig_;
  int port_ = 0;
  std::unique_ptr<TcpLink> link_;
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

}  // namespace oxbel::test
