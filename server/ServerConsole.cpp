// The server's lines for the operator, through the console it was given.
#include "common/Diagnostics.h"
#include "server/Server.h"

namespace oxbel {

bool Server::reportProblem(int32_t severity, const std::string& text) {
  if (severity == 0) {
    // A write-back that fails reports its own problem; it must not come back here.
    if (!reportingFatal_) {
      reportingFatal_ = true;
      writeBackAllChannels();
      // Written back already: the program's own fatal-error hook does the other links' only.
      fatalWrittenBack_.store(true);
    }
    console_.fatal(consoleName_ + text);
  }
  if (severity == 1) console_.error(consoleName_ + text);
  return false;
}

void Server::showMessage(int32_t kind, const std::string& text) {
  if (kind != 0) return;
  console_.info(consoleName_ + text);
}

}  // namespace oxbel
