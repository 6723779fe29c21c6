// The error and command-syntax texts that the client ROM asks for.
#include "common/Protocol.h"
#include "server/Server.h"

namespace oxbel {

std::string Server::lookUpText(const std::map<int32_t, const char*>& table, int32_t key) {
  auto found = table.find(key);
  return found == table.end() ? std::string() : std::string(found->second);
}

void Server::fillTextTables() {
  errorTexts_.clear();
  for (const AcornError& error :
       {kEscape, kTooBig, kBadFilename, kBadDrive, kBadDir, kNotFound, kBadAddress, kBadString})
    errorTexts_[error.number] = error.text;
  // Numbered as the client ROM numbers its star commands; the empty text at 20 ends the list.
  commandSyntaxes_ = {
      {1, "ACCESS <wildname> (L)"},
      {2, "CLOSE"},
      {3, "COPY <filename> <filename>"},
      {4, "COUNT <wildname>"},
      {5, "CREATE <filename> <length>"},
      {6, "DELETE <filename>"},
      {7, "DIR (<dir>)"},
      {8, "DRIVE <drive>"},
      {9, "DUMP <filename>"},
      {10, "ENABLE"},
      {11, "EX (<dir>)"},
      {12, "INFO <wildname>"},
      {13, "LIB (<dir>)"},
      {14, "OPEN"},
      {15, "REMOVE <filename>"},
      {16, "RENAME <filename> <filename>"},
      {17, "TYPE <filename>"},
      {18, "VOLS (<wildname>)"},
      {19, "VOL (<wildname>)"},
      {20, ""},
  };
}

}  // namespace oxbel
