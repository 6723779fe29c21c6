/*
 * Binds port 0 so that the system picks a free port, starts the rig's server on that link, and
 * leaves the serving to a thread that polls until the destructor stops it.
 */
#include "tests/support/TcpServing.h"

#include <stdexcept>

namespace oxbel::test {

TcpServing::TcpServing(Rig& rig, int timeoutSeconds) : rig_(rig) {
  std::string error;
  auto stream = std::make_unique<TcpStream>("127.0.0.1", "0", timeoutSeconds, error);
  if (!error.empty()) throw std::runtime_error(error);
  port_ = stream->boundPort();
  link_ = std::make_unique<TcpLink>(std::move(stream));
  if (!rig.start(*link_)) throw std::runtime_error("the server did not start");
  // Started last, because the loop uses the server at once.
  thread_ = std::thread([this] {
    while (!stop_)
      if (rig_.server().requestWaiting()) rig_.server().serveRequest();
  });
}

TcpServing::~TcpServing() {
  stop_ = true;
  // Waits for a request in progress to finish.
  thread_.join();
}

}  // namespace oxbel::test
