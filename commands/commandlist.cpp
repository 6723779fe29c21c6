// The command list request: the syntax lines of the star commands, as one text reply.
#include <iomanip>

#include "server/Server.h"

namespace oxbel {

void Server::commandList(int selector) {
  clearOutput();
  if (selector == 1) {
    for (int32_t n = 1; n <= 255; ++n) {
      std::string syntax = lookUpText(commandSyntaxes_, n);
      if (syntax.empty()) break;
      size_t space = syntax.find(' ');
      if (space == std::string::npos) {
        appendOutputLine("  " + syntax);
        continue;
      }
      // The command word in a column of 10, so that the arguments line up.
      Make_String::restart(message_.target);
      message_.target << "  " << std::left << std::setw(10) << syntax.substr(0, space)
                      << syntax.substr(space + 1);
      appendOutputLine(Make_String::take(message_.buffer));
    }
  }
  sendTextReply();
}

}  // namespace oxbel
