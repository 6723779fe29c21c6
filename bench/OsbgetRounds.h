// A BBC on the real program's tcp link, reading $.DATA a byte at a time: the round trip the
// web console's benchmarks hold against the console idle and busy.
#pragma once

#include <chrono>
#include <stdexcept>
#include <string>

#include "client/Client.h"
#include "tests/support/Requests.h"

namespace oxbel::bench {

// The rest of the line of out that begins with label; throws when out has no such line.
inline std::string bannerField(const std::string& out, const std::string& label) {
  const size_t at = out.find(label);
  if (at == std::string::npos) throw std::runtime_error("no '" + label + "' in:\n" + out);
  const size_t start = at + label.size();
  return out.substr(start, out.find('\n', start) - start);
}

class OsbgetRounds {
 public:
  // Connects to the tcp link the program's banner (seen) names, opens a session and opens $.DATA
  // for input; throws when any of it fails.
  OsbgetRounds(const std::string& seen, int tripsPerRound)
      : transport_(connect(seen), 5000), client_(transport_), trips_(tripsPerRound) {
    test::sendRequest(client_, test::req::openSession());
    reply_ = client_.readReply();
    test::sendRequest(client_, test::req::osfindOpenInput(":0.$.DATA"));
    reply_ = client_.readReply();
    if (!reply_.isByte() || reply_.byte() == 0) throw std::runtime_error("cannot open $.DATA");
    request_ = test::req::osbget(reply_.byte())[0];
  }

  // One OSBGET and its reply; throws when the reply is not the byte.
  void trip() {
    client_.sendFrame(request_);
    client_.readReply(reply_);
    if (!reply_.isByte())
      throw std::runtime_error("OSBGET failed: type " + std::to_string(reply_.type) + " " +
                               reply_.errorText());
  }

  // One round: the mean microseconds of an OSBGET and its reply.
  double round() {
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < trips_; ++i) trip();
    return std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start)
               .count() /
           trips_;
  }

 private:
  static int connect(const std::string& seen) {
    const std::string device = bannerField(seen, "Link device              : tcp:");
    return connectTcp("127.0.0.1", device.substr(device.rfind(':') + 1));
  }

  FdTransport transport_;
  Client client_;
  int trips_;
  Reply reply_;
  test::Bytes request_;
};

}  // namespace oxbel::bench
