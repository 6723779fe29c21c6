// The request stream: the input is cut into request frames and served in process, after a
// session request, against a scratch volume tree. After every input the server writes back its
// channels, as it does on the way out of the program, and the sentinel tree beside the volumes
// must be as it was.
//
// Input: frames one after another. A frame is a length byte L and L data bytes; L = 255 is
// followed by three bytes of a longer length (little-endian). A frame cut short by the end of
// the input is sent as far as it goes, as a client that went away would leave it.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "fuzz/FuzzTree.h"
#include "link/StreamLink.h"
#include "server/Server.h"
#include "tests/support/MemoryStream.h"

namespace {

oxbel::fuzz::FuzzTree& tree() {
  static oxbel::fuzz::FuzzTree made;
  return made;
}

void sendFrame(oxbel::MemoryStream& stream, const uint8_t* data, uint32_t length,
               uint32_t declared) {
  uint8_t header[5];
  int headerLength = oxbel::encodeRequestHeader(declared, header);
  stream.clientWrite(header, static_cast<size_t>(headerLength));
  stream.clientWrite(data, length);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  oxbel::fuzz::FuzzTree& scratch = tree();
  scratch.reset();
  oxbel::MemoryStream stream;
  oxbel::StreamLink link(stream);
  oxbel::Server server(scratch.settings, link, oxbel::fuzz::quietConsole());
  if (!server.start()) __builtin_trap();

  const uint8_t session[] = {255, 240};
  sendFrame(stream, session, sizeof session, sizeof session);
  size_t at = 0;
  while (at < size) {
    uint32_t length = data[at++];
    if (length == 255) {
      length = 0;
      for (int i = 0; i < 3 && at < size; ++i)
        length |= static_cast<uint32_t>(data[at++]) << (8 * i);
    }
    uint32_t present = static_cast<uint32_t>(std::min<size_t>(length, size - at));
    sendFrame(stream, data + at, present, length);
    at += present;
  }

  std::vector<uint8_t> replies;
  try {
    while (server.requestWaiting()) {
      server.serveRequest();
      // The client reads every reply; they are not looked at here.
      replies.resize(stream.clientAvailable());
      if (!replies.empty()) stream.clientRead(replies.data(), replies.size());
    }
    server.writeBackAllChannels();
  } catch (const oxbel::fuzz::FatalProblem&) {
    // The program would end here, writing back what is open.
    server.writeBackAllChannels();
  }
  scratch.checkSentinel();
  return 0;
}
