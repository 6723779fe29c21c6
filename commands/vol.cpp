// VOL: shows the current volume, or selects another one.
#include "server/Server.h"

namespace oxbel {

// Reply: the text, then one byte, 1 when the volume changed.
void Server::commandVol() {
  std::string argument;
  receiveTextArgument(argument);
  clearOutput();
  uint8_t changed = 0;
  if (argument.empty()) {
    appendOutputLine("Current volume is '" + session_.volumeName + "'");
  } else if (selectVolume(argument)) {
    appendOutputLine("Volume changed to '" + session_.volumeName + "'");
    changed = 1;
  } else {
    appendOutputLine("Volume '" + argument + "' missing or invalid");
  }
  sendTextReply();
  sendByteReply(changed);
}

}  // namespace oxbel
