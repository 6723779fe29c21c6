// One BBC on a tcp link of the real program: requests framed by the client library, replies
// described as text (tests/support/Replies.h).
#pragma once

#include <string>
#include <vector>

#include "client/Client.h"
#include "tests/support/Replies.h"
#include "tests/support/Requests.h"

namespace oxbel::test {

class TcpMachine {
 public:
  TcpMachine(const std::string& host, const std::string& port, int timeoutMs = 3000)
      : transport_(connectTcp(host, port), timeoutMs), client_(transport_) {}

  // Sends the frames and reads replies replies, or one error reply, which is a request's only
  // one; their description, or the client's error.
  std::string ask(const std::vector<Bytes>& frames, int replies = 1) {
    try {
      return describe(this->replies(frames, replies));
    } catch (const ClientError& error) {
      return std::string("client error: ") + error.what();
    }
  }
  // As ask, the replies themselves; the client's error is thrown.
  std::vector<Reply> replies(const std::vector<Bytes>& frames, int replies) {
    sendFrames(frames);
    std::vector<Reply> got;
    for (int i = 0; i < replies && (got.empty() || !got.back().isError()); ++i)
      got.push_back(client_.readReply());
    return got;
  }
  std::string openSession() { return ask({{255, 240}}); }
  void sendFrames(const std::vector<Bytes>& frames) {
    for (const Bytes& frame : frames) client_.sendFrame(frame);
  }
  void sendRaw(const Bytes& bytes) { transport_.write(bytes.data(), bytes.size()); }
  // OSFILE load: as many replies as the first ones call for (an error, the object type 0, or
  // the type 1 and the data).
  std::vector<Reply> load(const std::string& spec) {
    sendFrames(req::osfileLoad(spec));
    std::vector<Reply> got{client_.readReply()};
    if (got[0].isError()) return got;
    got.push_back(client_.readReply());
    if (got[1].isByte() && got[1].byte() == 1) got.push_back(client_.readReply());
    return got;
  }

 private:
  FdTransport transport_;
  Client client_;
};

}  // namespace oxbel::test
