// The error text request: the text of an error number, as an error reply.
#include "common/Protocol.h"
#include "server/Server.h"

namespace oxbel {

void Server::errorText(int number, int command) {
  std::string text = number == kSyntax.number ? kSyntax.text + lookUpText(commandSyntaxes_, command)
                                              : lookUpText(errorTexts_, number);
  if (text.empty())
    text = "Unknown error #" + std::to_string(number) + "/" + std::to_string(command);
  sendErrorReply(static_cast<uint8_t>(number), text.c_str());
}

}  // namespace oxbel
