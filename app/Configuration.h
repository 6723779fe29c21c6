// The configuration file: one setting per line, read once at start-up.
#pragma once

#include <string>

#include "app/Settings.h"

namespace oxbel {

// Reads the whole file and stores each setting it names in settings. Any fault (a file that
// cannot be read, a bad line) ends the program with a fatal error.
void readConfiguration(const std::string& fileName, ProgramSettings& settings);

// Writes "error in line N of 'file' :" as a diagnostic, then ends the program with the fatal
// error text.
[[noreturn]] void reportConfigError(const std::string& fileName, int lineNumber,
                                    const std::string& text);

}  // namespace oxbel
