// Where a server's lines for the operator go. The program writes them to its standard streams;
// the volume tool prints them as its own notes and errors; tests record them.
#pragma once

#include <string>

namespace oxbel {

class Console {
 public:
  virtual ~Console() = default;
  // One information line; text may hold any bytes, which the console shows escaped.
  virtual void info(const std::string& text) = 0;
  // One error line; the program goes on.
  virtual void error(const std::string& text) = 0;
  // Reports text as fatal and ends the program, or throws out of the work that met it; never
  // returns.
  [[noreturn]] virtual void fatal(const std::string& text) = 0;
};

// The program's console: information on standard output, errors and fatal errors on standard
// error through the diagnostics ("Oxbel: error: ..."), a fatal error ending the process with
// exit status 1.
Console& standardConsole();

}  // namespace oxbel
