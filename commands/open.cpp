// OPEN: lists the open channels.
#include "server/Server.h"

namespace oxbel {

// Walks the session's channel range in ascending order and gathers one text reply, putting the
// heading in only when the first open channel turns up.
void Server::commandOpen() {
  static const char kModeLetters[] = " IOU";
  clearOutput();
  bool any = false;
  for (int32_t n = session_.firstChannel; n <= session_.lastChannel; ++n) {
    const Channel& channel = session_.channels[n];
    if (!channel.isOpen) continue;
    if (!any) {
      appendOutputLine("");
      appendOutputLine("Files currently open are :");
      appendOutputLine("");
      any = true;
    }
    // Mode 1 gives I, 2 gives O and 3 gives U; 0 or a value outside the table gives a space.
    char letter = channel.mode >= 0 && channel.mode <= 3 ? kModeLetters[channel.mode] : ' ';
    appendOutputLine(" #" + std::to_string(n) + " " + letter + " " + channel.name);
  }
  if (!any) appendOutput("No files are open");
  // Added in both cases, after the last channel's line or the no-files text.
  appendOutput("\r\n");
  sendTextReply();
}

}  // namespace oxbel
