/*
 * Routes operator lines into the shared diagnostics functions; info escapes its text here because
 * writeConsoleLine expects printable input, while errorMessage and fatalError escape it
 * themselves.
 */
#include "common/OperatorConsole.h"

#include "common/Diagnostics.h"

namespace oxbel {

namespace {

class StandardConsole : public Console {
 public:
  void info(const std::string& text) override { writeConsoleLine(printable(text)); }
  void error(const std::string& text) override { errorMessage(text); }
  [[noreturn]] void fatal(const std::string& text) override { fatalError(text); }
};

}  // namespace

Console& standardConsole() {
  static StandardConsole console;
  return console;
}

}  // namespace oxbel
